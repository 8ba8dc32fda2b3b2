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
