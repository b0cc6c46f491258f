# The tool's messages as they reach redirected standard output: each line's
# bytes and then CR LF; the title carries a line feed of its own.
# Sourced by the end-to-end libraries of both builds.
TITLE_LINE=$'Quillward\n\r\n'
MISSING_TEXT='BALDUR.gam or BALDUR.SAV not found, move this executable inside a save folder, preferably inside your quicksave folder, usually in C:\Users\USERNAME\Documents\Baldur'"'"'s Gate II - Enhanced Edition\save\000000001-Quick-Save\'
MSG_MISSING="$MISSING_TEXT"$'\r\n'
# The native tool's missing-files line: the Linux folders in place of C:\.
NATIVE_MISSING_TEXT="BALDUR.gam or BALDUR.SAV not found, start quillward inside a save folder, preferably inside your quicksave folder, usually ~/.local/share/Baldur's Gate II - Enhanced Edition/save/000000001-Quick-Save/ for the native game or, under Proton, <Steam library>/steamapps/compatdata/257350/pfx/drive_c/users/steamuser/Documents/Baldur's Gate II - Enhanced Edition/save/000000001-Quick-Save/"
MSG_PRESS=$'Press a key to exit\r\n'
MSG_SAVES=$'Saves found, now start BG2EE please\r\n'
MSG_GAME=$'Game found, monitoring...\r\n'
MSG_CHANGE=$'Change detected, making a backup\r\n'
MSG_CLOSED=$'Game closed, exiting ...\r\n'
MSG_NO_ROOM=$'Backup not made: not enough free disk space, will try again\r\n'
MSG_NO_ACCESS=$'Backup not made: cannot write in this folder, will try again\r\n'
MSG_BUSY=$'Backup not made: the save is held by another program, will try again\r\n'
MSG_UNREADABLE=$'Backup not made: the save cannot be read, will try again\r\n'
MSG_FAILED=$'Backup not made: a copy failed, will try again\r\n'
MSG_MADE_LATER=$'Backup made on a later try\r\n'
MSG_FOLDER_REPLACED=$'Save folder was replaced, a save may have no backup\r\n'
MSG_SAVE_REPLACED=$'A save got no backup: the game replaced it before it could be copied\r\n'
MSG_MADE_AGAIN=$'Backup made again, of a newer save\r\n'
MSG_STILL_WRITING=$'Backup not made: the save was still being written\r\n'
# Ended by the system (SIGTERM, SIGHUP) before a backup under way could be
# made within the time the end waits for it.
MSG_ENDED=$'Backup not made: the tool was ended before it could be made\r\n'
# A second copy on saves a running copy watches: said, and it ends.
MSG_ANOTHER_COPY=$'Another Quillward already watches these saves, exiting ...\r\n'
MSG_DAMAGED=$'Backup not made: the save is damaged, will try again\r\n'
MSG_SAME_SAVE=$'Backup not made: the save is the same as an earlier one\r\n'
# Said in place of the lines a console held too long could not take; N is
# their count ("1 line" for one).
MSG_UNSHOWN=$'Output was held: N lines not shown\r\n'
# The last backup's cause, after the game closed: no more tries.
MSG_NO_ROOM_LAST=$'Backup not made: not enough free disk space\r\n'
MSG_NO_ACCESS_LAST=$'Backup not made: cannot write in this folder\r\n'
MSG_BUSY_LAST=$'Backup not made: the save is held by another program\r\n'
MSG_UNREADABLE_LAST=$'Backup not made: the save cannot be read\r\n'
MSG_FAILED_LAST=$'Backup not made: a copy failed\r\n'
MSG_DAMAGED_LAST=$'Backup not made: the save is damaged\r\n'
