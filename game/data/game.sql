-- The game's own tables (game.mdb) the HUD reads: where the name panel
-- stands above a character (RoleInfoPos: the height added to the head's,
-- keyed by the character's definition, -1 for every player) and the
-- titles a role may hold (Designation: the title's text, -1 in column 2
-- for one never shown); the sample's roles hold none.
CREATE TABLE RoleInfoPos (
    id INTEGER PRIMARY KEY,
    height SINGLE
);
INSERT INTO RoleInfoPos VALUES (-1, 0.2);
CREATE TABLE Designation (
    id INTEGER PRIMARY KEY,
    name TEXT(32),
    shown INTEGER
);
INSERT INTO Designation VALUES (0, '', -1);
