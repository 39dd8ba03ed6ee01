/*
 * Parses the address strictly and rejects it when parsing fails or, as for an empty input, leaves
 * no host.
 */
#include "app/interface/list/UpdateRequiredPage.h"

namespace tovrin::interface {

std::optional<QUrl> updateRequiredPage(const std::string& host)
{
    const QUrl page(QStringLiteral("http://") + QString::fromStdString(host), QUrl::StrictMode);
    if (!page.isValid() || page.host().isEmpty())
        return std::nullopt;
    return page;
}

}
