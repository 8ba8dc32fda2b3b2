-- The game's client tables (k_g_clinet.mdb): the areas of the maps, keyed by
-- the area (column 3), with the area's map in column 0, its number within
-- the map in column 1 (the area is ten times the map plus that number), the
-- area's name in column 2 and its origin in columns 4 to 6.
CREATE TABLE mapareadef (
    c0 INTEGER, c1 INTEGER, c2 TEXT(32), c3 INTEGER, c4 SINGLE, c5 SINGLE, c6 SINGLE, c7 TEXT(32)
);
INSERT INTO mapareadef VALUES (12, 1, 'Square', 121, 0, 0, 0, '');
-- The maps (keyed by column 0); the relation "myareadef" joins a map to its
-- areas, "mapdefdisplay" to its areas' display rows.
CREATE TABLE mapdef (
    c0 INTEGER PRIMARY KEY,
    c1 TEXT(32)
);
INSERT INTO mapdef VALUES (12, 'Village');
-- How the small map shows an area: 0 the area, 1 its map, 12 the area's
-- extent in world units "W,H" about its origin, 13 its picture (written by
-- tools/gameassets), 14 its rectangle on the map's world picture.
CREATE TABLE map_display_def (
    c0 INTEGER PRIMARY KEY,
    c1 INTEGER,
    c2 INTEGER, c3 INTEGER, c4 INTEGER, c5 INTEGER, c6 INTEGER,
    c7 INTEGER, c8 INTEGER, c9 INTEGER, c10 INTEGER, c11 INTEGER,
    c12 TEXT(32),
    c13 TEXT(64),
    c14 TEXT(64)
);
INSERT INTO map_display_def (c0, c1, c12, c13, c14) VALUES (121, 12, '40,40', 'area121.tga', '128,128,0,0');
-- The game input's conversions of keys (scan codes) to the character's
-- inputs (column 7): forward W, back S, left A, right D, attack J.
CREATE TABLE inputconvers (
    kb INTEGER,
    altkb INTEGER,
    c2 INTEGER,
    joy INTEGER,
    c4 INTEGER,
    c5 INTEGER,
    chord INTEGER,
    fkey INTEGER PRIMARY KEY
);
INSERT INTO inputconvers VALUES (17, 200, 0, 128, 0, 0, 30, 0);
INSERT INTO inputconvers VALUES (31, 208, 0, 129, 0, 0, 30, 1);
INSERT INTO inputconvers VALUES (30, 203, 0, 130, 0, 0, 30, 2);
INSERT INTO inputconvers VALUES (32, 205, 0, 131, 0, 0, 30, 3);
INSERT INTO inputconvers VALUES (36, 36, 0, 0, 0, 0, 30, 4);
-- The game's shortcuts and their default keys (scan codes, a modifier
-- first: 1 Shift): skills one to three on 1 to 3, the bag on Shift+B, the
-- key settings on F10.
CREATE TABLE shortcutkey (
    id INTEGER PRIMARY KEY,
    keys TEXT(16),
    joy INTEGER
);
INSERT INTO shortcutkey VALUES (0, '2', -1);
INSERT INTO shortcutkey VALUES (1, '3', -1);
INSERT INTO shortcutkey VALUES (2, '4', -1);
INSERT INTO shortcutkey VALUES (9, '1&48', -1);
INSERT INTO shortcutkey VALUES (20, '68', -1);
-- The joystick's pointer functions (none bound here).
CREATE TABLE JoySimM (
    id INTEGER PRIMARY KEY,
    joy INTEGER,
    caption TEXT(32)
);
