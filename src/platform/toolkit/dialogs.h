#pragma once
// Every modal thing the program shows goes through this service: the real
// one shows it, a scripted one in tests answers it.
#include <QColor>
#include <string>
#include <vector>

class QDialog;

namespace kelvro {

inline constexpr const char* kAppTitle = "Kelvro player";

struct FileDialog {
    enum class Kind { Open, Save };
    Kind kind = Kind::Open;
    std::string filter;      // "description|pattern|description|pattern..."
    int filterIndex = 1;     // the entry chosen at the last confirmed use, from 1
    bool multiSelect = false;
    bool overwritePrompt = false;
    bool fileMustExist = false;
    // The last confirmed name, offered again at the next use.
    std::string fileName;
    // After a confirm: every chosen path; after a cancel: empty.
    std::vector<std::string> files;
};

enum class MessageButtons { Ok, YesNo };
enum class MessageIcon { None, Error, Question };
enum class MessageResult { Ok, Yes, No };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // True when confirmed; a cancel keeps fileName and empties files.
    virtual bool execute(FileDialog& dialog) = 0;
    virtual MessageResult messageBox(const std::string& text, const std::string& caption, MessageButtons buttons,
                                     MessageIcon icon) = 0;
    // The simple message window: application title, OK, no icon.
    virtual void showMessage(const std::string& text) = 0;
    virtual void errorBox(const std::string& text) = 0;
    // Runs the colour dialog from `color`; on confirm `color` is the choice.
    virtual bool chooseColor(QColor& color) = 0;
    virtual void showModal(QDialog& window) = 0;
};

// The program's service over Qt's dialogs and message boxes.
class QtDialogs : public Dialogs {
public:
    bool execute(FileDialog& dialog) override;
    MessageResult messageBox(const std::string& text, const std::string& caption, MessageButtons buttons,
                             MessageIcon icon) override;
    void showMessage(const std::string& text) override;
    void errorBox(const std::string& text) override;
    bool chooseColor(QColor& color) override;
    void showModal(QDialog& window) override;
};

// "desc|*.a;*.b|desc2|*.c" -> Qt name filters "desc (*.a *.b)".
std::vector<std::string> qtNameFilters(const std::string& filter);

}  // namespace kelvro
