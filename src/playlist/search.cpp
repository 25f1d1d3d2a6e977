/*
 * Finds the lines that hold a search text, works out how far a hit list scrolls sideways and
 * builds the display lines for hits that become a playlist, all from the arguments alone.
 */
#include "playlist/search.h"

#include "platform/system/text.h"
#include "playlist/display.h"

namespace kelvro {

std::vector<int> hitIndexes(const std::vector<std::string>& upperLines, const std::string& upperNeedle)
{
    std::vector<int> hits;
    if (upperNeedle.empty())
        return hits;
    for (std::size_t i = 0; i < upperLines.size(); ++i)
        if (upperContains(upperLines[i], upperNeedle))
            hits.push_back(static_cast<int>(i));
    return hits;
}

int hitListExtent(int fontSize, int longest, int width)
{
    const int text = (fontSize - 2) * longest;
    int extent = text + 5 > width ? text + 5 : 0;
    // Each later test overwrites the result before it: size 20, 40 characters and width 411 give a
    // text of 720, so the extent goes 725, 662, 600.
    if (fontSize > 12 && text > width)
        extent = text - 58;
    if (fontSize > 18 && text > width)
        extent = text - 120;
    return extent;
}

std::vector<std::string> playThisListLines(const std::vector<std::string>& paths)
{
    std::vector<std::string> lines;
    lines.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::string name = fileNamePart(paths[i]);
        // Bare names use up a number too, so a numbered name always shows its true position.
        lines.push_back(name.find(']') != std::string::npos ? std::move(name)
                                                            : displayLine(static_cast<int>(i) + 1, name));
    }
    return lines;
}

}  // namespace kelvro
