// A designer's first page, written from docs/pages.md alone: a panel with a
// title, a button that counts its clicks, a picture and a list of the heroes
// table. The test clicks the button twice.
importex("page.lml");
