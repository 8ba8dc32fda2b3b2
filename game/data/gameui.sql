-- The sample game's table of heroes, shown as a scrolling list on the title
-- page. Texts are UTF-8 here; the database hands them to the game as GBK.
CREATE TABLE heroes (
    id INTEGER PRIMARY KEY,
    name TEXT(32),
    role TEXT(16),
    level INTEGER
);
INSERT INTO heroes VALUES (1, '林风', 'Swordsman', 12);
INSERT INTO heroes VALUES (2, 'Aria', 'Archer', 9);
INSERT INTO heroes VALUES (3, '赵云', 'Spearman', 15);
INSERT INTO heroes VALUES (4, 'Bram', 'Smith', 4);
INSERT INTO heroes VALUES (5, '小雪', 'Healer', 11);
INSERT INTO heroes VALUES (6, 'Corin', 'Scout', 7);
INSERT INTO heroes VALUES (7, '铁牛', 'Guard', 13);
INSERT INTO heroes VALUES (8, 'Dara', 'Mage', 10);
INSERT INTO heroes VALUES (9, '青竹', 'Monk', 8);
INSERT INTO heroes VALUES (10, 'Elon', 'Bard', 5);

-- The player's own row (selfdt, keyed by column 7, the player's row holding
-- -1 there): the player's character writes its user id (0), role id (1),
-- name (2), level (8), map type (10) and ping (11) when it enters the world.
CREATE TABLE selfdt (
    c0 INTEGER, c1 INTEGER, c2 TEXT(32), c3 INTEGER, c4 INTEGER, c5 INTEGER,
    c6 INTEGER, c7 INTEGER, c8 INTEGER, c9 INTEGER, c10 INTEGER, c11 INTEGER
);

-- The player's settings preset (row 1), which the game starts from before
-- the player has saved settings of their own (ksconfig.dat): 1024 x 768 in
-- a window, shadows on, music and sound on, the camera's values at 5, the
-- names of the player, of monsters and of other players shown.
CREATE TABLE set_default (
    id INTEGER PRIMARY KEY,
    resolution INTEGER,
    antialiasing INTEGER,
    anisotropic INTEGER,
    shadow INTEGER,
    musicon INTEGER,
    musicnum INTEGER,
    sndon INTEGER,
    sndnum INTEGER,
    viewmaxnum INTEGER,
    viewdistance INTEGER,
    cam0 INTEGER,
    cam1 INTEGER,
    cam2 INTEGER,
    cam3 INTEGER,
    fullscreen INTEGER,
    depthblur INTEGER,
    effectlv INTEGER,
    showhelp INTEGER,
    showselfname INTEGER,
    showmonstername INTEGER,
    showotherplayer INTEGER,
    sceneeffect INTEGER,
    joysimmspeed INTEGER,
    environsnd INTEGER,
    simpleset INTEGER,
    pkopen INTEGER
);
INSERT INTO set_default VALUES (1, 10240768, 0, 0, 1, 1, -1, 1, -1, 5, 5, 5, 5, 5, 5, 0, 0, 2, 1, 1, 1, 1, 1, 3,
    0, 10, 1);
