#pragma once
// The playlist's list controls as the handlers use them. Indexes count from 0;
// reading line i, or reading or setting its selected flag, with i outside
// 0 .. count-1 throws Error("List index out of bounds (i)").
#include <string>
#include <vector>

namespace kelvro {

// The hidden path list: lines only, its selection is never used.
class StringList {
public:
    int count() const { return static_cast<int>(lines_.size()); }
    const std::string& at(int i) const;
    void add(std::string line);
    void remove(int i);
    void clear() { lines_.clear(); }
    void exchange(int i, int j);
    const std::vector<std::string>& lines() const { return lines_; }
    void assign(std::vector<std::string> lines) { lines_ = std::move(lines); }
    // Moves the lines out, leaving the list empty: reorder them, then assign.
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(lines_);
        return out;
    }
    // Keeps the lines for which keep(i) is true, in order, in one pass.
    template <class Pred>
    void keepIf(Pred keep)
    {
        std::size_t out = 0;
        for (std::size_t i = 0; i < lines_.size(); ++i)
            if (keep(static_cast<int>(i))) {
                if (out != i)
                    lines_[out] = std::move(lines_[i]);
                ++out;
            }
        lines_.resize(out);
        if (lines_.capacity() > 2 * lines_.size() + 1024)
            lines_.shrink_to_fit();
    }

private:
    void check(int i) const;
    std::vector<std::string> lines_;
};

// The visible display list: lines with selected flags, a caret line
// (itemIndex, -1 for none) separate from the selection, a font size in points,
// a width and a horizontal extent in pixels (0: no sideways scrolling).
class ListBox {
public:
    virtual ~ListBox() = default;

    virtual int count() const = 0;
    virtual std::string line(int i) const = 0;
    virtual void add(const std::string& text) = 0;
    virtual void remove(int i) = 0;  // later lines move up, keeping their flags
    virtual void clear() = 0;
    // The line ends up not selected; the caret index stays.
    virtual void replace(int i, const std::string& text) = 0;
    // Texts swap, both lines end up not selected, the caret moves with its text.
    virtual void exchange(int i, int j) = 0;
    // clear() followed by add() of every line, in one step.
    virtual void setLines(std::vector<std::string> lines) = 0;

    virtual bool selected(int i) const = 0;
    // Selecting adds the line to the selection and makes it the caret line.
    virtual void setSelected(int i, bool on) = 0;
    virtual void clearSelection() = 0;  // the caret stays
    virtual int selCount() const = 0;
    virtual int itemIndex() const = 0;
    virtual void setItemIndex(int i) = 0;

    virtual int fontSize() const = 0;  // points
    virtual int width() const = 0;     // pixels, outer width
    virtual int horizontalExtent() const = 0;
    virtual void setHorizontalExtent(int pixels) = 0;
    virtual void setVisible(bool on) = 0;
};

}  // namespace kelvro
