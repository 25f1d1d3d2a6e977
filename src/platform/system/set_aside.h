#pragma once
// A file renamed out of the way, bytes untouched, before something replaces
// or deletes it, with the last few set aside before it kept as well:
//   <path>~   the newest, <path>~2 the one before, <path>~3 the oldest kept.
// Each older copy moves up one name to make room; the one beyond the last is
// let go only once finish() says the step that needed the room has worked,
// so a failure anywhere puts every file back under its old name.
#include <string>

namespace kelvro {

class SetAside {
public:
    explicit SetAside(std::string path, int kept = 3);

    // The name of the n-th newest copy (1 = "<path>~").
    std::string copyName(int n) const;

    // Moves the file aside: empty on success, else a one-line reason, with
    // every name as it was. A name in the way that is neither a regular file
    // nor a link (a folder called "<path>~") is a failure, not something to
    // move.
    std::string move();
    // After a successful move(): every file back where it was.
    void undo();
    // After a successful move(): the copy beyond the kept ones goes.
    void finish();

private:
    std::string moveNewest(int shifted);
    void shiftBack(int from, int count);

    std::string path_;
    int kept_;
    int shifted_ = 0;  // copies moved up one name by move()
};

}  // namespace kelvro
