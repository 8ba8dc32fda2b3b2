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

-- The chat's faces: a code in a line (column 2) shows the picture of
-- column 5 (written by tools/gameassets).
CREATE TABLE CHAT_BROW (
    id INTEGER PRIMARY KEY,
    kind INTEGER,
    code TEXT(16),
    frames INTEGER,
    speed INTEGER,
    image TEXT(64)
);
INSERT INTO CHAT_BROW VALUES (1, 0, '#wave', 1, 100, 'face0.tga');
INSERT INTO CHAT_BROW VALUES (2, 0, '#smile', 1, 100, 'face1.tga');
INSERT INTO CHAT_BROW VALUES (3, 0, '#laugh', 1, 100, 'face2.tga');
-- Recent private partners of the chat: the name and how recent it is.
CREATE TABLE CHAT_PRIVATENAME (
    name TEXT(32) PRIMARY KEY,
    pos INTEGER
);
-- Friend chat messages kept for the player: the arrival order, the text,
-- the sender, the recipient and the sender's address.
CREATE TABLE MsgChatReceive (
    sort INTEGER PRIMARY KEY,
    body TEXT(255),
    senderName TEXT(32),
    recipientId INTEGER,
    fromAddr TEXT(64)
);
-- The player's friend groups' names (row 1), which the chat plug-in keeps.
CREATE TABLE FriendGroupName (
    id INTEGER PRIMARY KEY,
    c1 TEXT(32),
    c2 TEXT(32),
    c3 TEXT(32),
    c4 TEXT(32)
);
-- The key settings page: the keys' names by scan code, the shortcuts the
-- page lists (caption, shortcut) and the tables its lists show.
CREATE TABLE KeyName (
    id INTEGER PRIMARY KEY,
    name TEXT(32)
);
INSERT INTO KeyName VALUES (2, '1');
INSERT INTO KeyName VALUES (3, '2');
INSERT INTO KeyName VALUES (4, '3');
INSERT INTO KeyName VALUES (5, '4');
INSERT INTO KeyName VALUES (17, 'W');
INSERT INTO KeyName VALUES (30, 'A');
INSERT INTO KeyName VALUES (31, 'S');
INSERT INTO KeyName VALUES (32, 'D');
INSERT INTO KeyName VALUES (36, 'J');
INSERT INTO KeyName VALUES (42, 'LShift');
INSERT INTO KeyName VALUES (48, 'B');
INSERT INTO KeyName VALUES (50, 'M');
INSERT INTO KeyName VALUES (68, 'F10');
CREATE TABLE KEYSET (
    id INTEGER PRIMARY KEY,
    name TEXT(32),
    keytext TEXT(32),
    fkey INTEGER,
    c4 INTEGER,
    joytext TEXT(32)
);
CREATE TABLE ShortcutKeySet (
    id INTEGER PRIMARY KEY,
    caption TEXT(32),
    c2 INTEGER,
    shortcut INTEGER
);
INSERT INTO ShortcutKeySet VALUES (1, 'Skill one', 0, 0);
INSERT INTO ShortcutKeySet VALUES (2, 'Skill two', 0, 1);
INSERT INTO ShortcutKeySet VALUES (3, 'Skill three', 0, 2);
INSERT INTO ShortcutKeySet VALUES (4, 'Bag', 0, 9);
CREATE TABLE ShortcutKeySet1 (
    id INTEGER PRIMARY KEY,
    caption TEXT(32),
    keytext TEXT(32),
    shortcut INTEGER,
    joytext TEXT(32)
);
CREATE TABLE JoySimMSet (
    id INTEGER PRIMARY KEY,
    c1 INTEGER,
    caption TEXT(32),
    joytext TEXT(32)
);
