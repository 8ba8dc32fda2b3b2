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
