#include "settings/ini_template.h"

#include <QDir>

namespace tq {

// The lines carry no line ends. Only the third depends on the argument, which goes in as given, so
// it must be a single line; loadSettings passes it as UTF-8.
QByteArrayList iniTemplateLines(const QByteArray& creationText) {
    // Spelling counts in the keys: "Path  1" has two spaces before the number and "Label 1" has
    // one, as in settingsChanges. The count of 1 matches the one Path and Label pair in force.
    // Pairs 2 and 3 start with a semicolon, so a second stream needs its lines uncommented and the
    // count raised. Backslashes are doubled for C++ only; the file gets C:\temp\tmp.htm.
    return {
        ";Ini file (QM57ini.txt) for QM57 from the Tilequay developers",
        ";Template originally created by QM57 version 7 Feb 14 (a)",
        QByteArray(";Template originally created ") + creationText,
        ";",
        "[Misc]",
        "How many images=1",
        ";There's no point in too frequent updates. You can trigger an",
        ";   update by hand with the \"Do It Now\" button, too.",
        "Minutes Per Update=15",
        "",
        "[Source Paths And Image Labels]",
        ";",
        ";Root should at least specify the drive.",
        ";Using virtual folders here, like \"My Documents\" is tricky",
        ";Windows 7 doesn't like you doing things in the root",
        ";   folder... \"fight the fight\" once, and create, say, a",
        ";   QM57Sources folder in the root, if your images aren't already",
        ";   being collected somewhere else, say in a folder inside",
        ";   your FTP server's storage area.",
        ";Should end with a \"/\" (\"\\\" in an acceptable alternative,",
        ";   except as noted.)",
        "Root for source data=C:/QM57Sources/",
        ";",
        ";For each stream of images, you must specify a path.",
        ";If you set the root to C:/QM57Source/ and you make",
        ";   Path  1 equal Camera1/, then QM57 will look in...",
        ";   C:/QM57Sources/Camera1/",
        ";   for images to display in the first pane of the HTML",
        ";   created by the program.",
        ";Each such folder must have within it a sub-folder called",
        ";   \"Older\"... QM57 sweeps all but the most recent image",
        ";   into that folder when it does an update.",
        ";The path name can have several folders in it, e.g.",
        ";   GrandRapids/Camera1/",
        ";   but should NOT start with a /",
        ";   and should end with a /",
        ";If you set the root to nothing, which is allowed, then",
        ";   each path should start with a path letter, a colon,",
        ";     and a /",
        ";There should be two spaces between \"Path\" and the number",
        ";   following it.",
        "Path  1=Camera1/",
        ";",
        ";For each path, there is a label... but it can be almost",
        ";   anything you like. It is simply a caption for the image",
        ";   in the HTML generated. You can include HTML tags, like",
        ";   <br>",
        "Label 1=Img 01",
        ";Path  2=",
        ";Label 2=",
        ";Path  3=",
        ";Label 3=",
        "",
        "[Destinations]",
        ";",
        "Full drive path and name for output file=C:\\temp\\tmp.htm",
        ";",
        "Subfolder for scratch copies of images=Images/",
        "",
        ";=========================================================",
        "[PosnAndSize]",
        ";These are managed by the program, but you can set them by",
        ";  hand. Your settings will be over-written if the program's",
        ";  window is moved while it is running.",
        "Top=10",
        "Left=20",
        "Height=300",
        "Width=554",
    };
}

QString firstRunMessage(const QByteArray& iniPath) {
    return QStringLiteral(
               "QM57 did not find its ini file in the folder that QM57.exe is in, which is fine, "
               "and it has created an ini file template there for you.") +
           QStringLiteral("\r\r") +
           QStringLiteral("The ini file is called QM57ini.txt. You must now edit that template "
                          "with your text editor (Use a plain text editor such as Notepad, gedit "
                          "or nano, not a word processor.)") +
           QStringLiteral("\r\r") +
           QStringLiteral("It is \"%1\", and the notes in it tell you what goes where... "
                          "and this time, you really ought to read the notes... sorry! (^_^)")
               .arg(QDir::toNativeSeparators(QString::fromUtf8(iniPath))) +
           QStringLiteral("\r\r") +
           QStringLiteral("Because QM57 won't run without a properly configured ini file (and "
                          "the \"Older\" sub-folders in your image directories.... read the "
                          "notes... it will now shut down.... but it has already made the ini "
                          "file you need.") +
           QStringLiteral("\r\r") +
           QStringLiteral("This note and this shutdown appear whenever there is no ini file in "
                          "the folder holding QM57.exe.");
}

} // namespace tq
