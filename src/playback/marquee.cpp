#include "playback/marquee.h"

#include "playback/arithmetic.h"
#include "platform/toolkit/dialogs.h"
#include "platform/system/text.h"

#include <algorithm>
#include <charconv>

namespace kelvro {

namespace {

bool isContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Moves the first character (all its bytes) to the end.
void rotateLeftOneChar(std::string& s)
{
    if (s.empty())
        return;
    std::size_t first = 1;
    while (first < s.size() && isContinuation(s[first]))
        ++first;
    std::rotate(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(first), s.end());
}

// caption == " >>> " + file-name part + " <<< ", without building the latter.
bool showsPlayingCaption(std::string_view caption, std::string_view fileName)
{
    constexpr std::string_view head = " >>> ";
    constexpr std::string_view tail = " <<< ";
    const std::string_view name = fileNamePartView(fileName);
    return caption.size() == head.size() + name.size() + tail.size() && caption.starts_with(head)
        && caption.ends_with(tail) && caption.substr(head.size(), name.size()) == name;
}

bool scrolls(PlaybackHost& h)
{
    return h.window.caption() != kAppTitle && h.window.outerWidth() - 180 < h.fields.TitleWidth;
}

// A closed device (the list ended, an open failed) has no time to show.
bool showsTime(PlaybackHost& h)
{
    return h.panelLabel && h.panelShowing && h.panelShowing() && !h.device.fileName().empty() && h.device.isOpen();
}

void scrollCaption(PlaybackHost& h)
{
    const std::string& caption = h.window.caption();
    if (scrolls(h)) {
        h.fields.MarqueeText.assign(caption);
        rotateLeftOneChar(h.fields.MarqueeText);
        h.window.setCaption(h.fields.MarqueeText);
    } else if (!showsPlayingCaption(caption, h.device.fileName())) {
        h.window.setCaption(playingCaption(h.device.fileName()));
    }
}

char* appendNumber(char* out, long long v)
{
    return std::to_chars(out, out + 24, v).ptr;
}

char* appendText(char* out, std::string_view s)
{
    return std::copy(s.begin(), s.end(), out);
}

char* appendTwoDigits(char* out, long long v)
{
    if (v < 10)
        *out++ = '0';
    return appendNumber(out, v);
}

void showTime(PlaybackHost& h)
{
    if (!showsTime(h))
        return;
    // One reading of each serves the times and the percentage alike: the
    // two readings a tick could make are microseconds apart.
    char buf[kTimeLabelSize];
    const int position = h.device.position();
    h.panelLabel->setText(formatTimeLabel(buf, position, h.device.length()));
}

}  // namespace

std::string_view formatTimeLabel(char* buf, int positionMs, int lengthMs)
{
    const long long ps = roundHalfEven(positionMs / 1000.0);
    const long long ls = roundHalfEven(lengthMs / 1000.0);
    const long long pct = lengthMs == 0 ? 0 : roundHalfEven(mul32(positionMs, 100) / static_cast<double>(lengthMs));
    char* out = buf;
    out = appendNumber(out, pct);
    out = appendText(out, " %  <<>> ");
    out = appendNumber(out, ps / 60);
    *out++ = ':';
    out = appendTwoDigits(out, ps % 60);
    out = appendText(out, " / ");
    out = appendNumber(out, ls / 60);
    *out++ = ':';
    out = appendTwoDigits(out, ls % 60);
    return {buf, static_cast<std::size_t>(out - buf)};
}

void marqueeTick(PlaybackHost& h)
{
    scrollCaption(h);
    showTime(h);
    // A caption that stands still changes only in a handler. Without a time
    // shown that is all, so the next ticks need no wake-up; a playing track
    // moves on through Timer1, whose ticks stir this one. With a time shown
    // while a track plays, the label waits for the position to move on.
    if (scrolls(h) || !showsPlayingCaption(h.window.caption(), h.device.fileName()))
        return;
    if (!showsTime(h)) {
        h.timer2.rest();
        return;
    }
    if (h.device.mode() != DeviceMode::Playing)
        return;
    const int position = h.device.position();
    const int length = h.device.length();
    char now[kTimeLabelSize];
    char later[kTimeLabelSize];
    const std::string_view shown = formatTimeLabel(now, position, length);
    const int ticks = quietTicks(h.timer2.interval(), [&](int ahead) {
        return position + ahead < length && formatTimeLabel(later, position + ahead, length) == shown;
    });
    if (ticks > 0)
        h.timer2.restFor(ticks);
}

}  // namespace kelvro
