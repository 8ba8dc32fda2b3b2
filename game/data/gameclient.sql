-- The game's client tables (k_g_clinet.mdb): the areas of the maps, keyed by
-- the area (column 3; an area's map is the area divided by ten), with the
-- area's name in column 2 and its origin in columns 4 to 6.
CREATE TABLE mapareadef (
    c0 INTEGER, c1 INTEGER, c2 TEXT(32), c3 INTEGER, c4 SINGLE, c5 SINGLE, c6 SINGLE, c7 TEXT(32)
);
INSERT INTO mapareadef VALUES (1, 12, 'Square', 121, 0, 0, 0, '');
