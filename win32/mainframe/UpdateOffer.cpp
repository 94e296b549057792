/*
 * Checks that the path names a regular file, asks, and opens it on Yes.
 */
#include "mainframe/UpdateOffer.h"

#include <sys/stat.h>

#include "globals/ProgramValues.h"
#include "mainframe/MainForm.h"
#include "plat/dialog.h"

bool OfferUpdateFile(const std::string& path) {
    struct stat info {};
    // lstat does not follow a final link, so a symbolic link is refused unasked.
    if (path.empty() || ::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const std::string question = "已下載更新程式：\n" + path + "\n\n要現在開啟這個檔案嗎？";
    const int answer =
        plat::MessageBox(plat::kNoWindow, question, ProgramTitleUtf8(), plat::MB_YESNO | plat::MB_ICONQUESTION);
    return answer == plat::IDYES && RunShellFile(path);
}
