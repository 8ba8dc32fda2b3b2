namespace platform_win_placeholder {}
