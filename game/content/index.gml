STOPAUTOLOADDLL
// The sample game's start script: the title page fills the window.
importex("title.lml");
