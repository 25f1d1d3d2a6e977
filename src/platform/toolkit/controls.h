#pragma once
// Plain views of the main window's controls, for the logic that must not
// depend on the toolkit.
#include <string>
#include <string_view>

namespace kelvro {

// Range 0 .. max; the position is held inside the range, so a position set
// above max reads back as max, and lowering max pulls the position down.
class ProgressBar {
public:
    virtual ~ProgressBar() = default;
    virtual int max() const = 0;
    virtual void setMax(int max) = 0;
    virtual int position() const = 0;
    virtual void setPosition(int position) = 0;
    // Positions a and b look the same on screen, and neither is an end.
    virtual bool showsAlike(int a, int b) const { return a == b && a > 0 && a < max(); }
};

class CheckState {
public:
    virtual ~CheckState() = default;
    virtual bool checked() const = 0;
};

// The main window's caption and the measures the marquee needs.
class CaptionHost {
public:
    virtual ~CaptionHost() = default;
    virtual const std::string& caption() const = 0;
    virtual void setCaption(const std::string& text) = 0;
    virtual int captionTextWidth(const std::string& text) const = 0;  // pixels, window font
    virtual int outerWidth() const = 0;
};

// A one-line text display (the control panel's label).
class TextLabel {
public:
    virtual ~TextLabel() = default;
    virtual std::string text() const = 0;
    virtual void setText(std::string_view text) = 0;  // no-op when the text is the same
};

}  // namespace kelvro
