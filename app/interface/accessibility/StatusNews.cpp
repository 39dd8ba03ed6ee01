/*
 * Decides whether a status line's update is to be announced.
 */
#include "app/interface/accessibility/StatusNews.h"

namespace tovrin::interface {

bool StatusNews::update(const std::string& text, bool alerts)
{
    const bool wasNews = isNews();
    const bool newText = text != text_ && !(tellsChanges_ && text.empty());
    if (newText) {
        // The first text only sets the baseline: "A" is no news, "B" after it is.
        changed_ = changed_ || (tellsChanges_ && !text_.empty());
        text_ = text;
    }
    alerts_ = alerts;
    return isNews() && !text_.empty() && (newText || !wasNews);
}

}
