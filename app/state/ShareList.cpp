#include "app/state/ShareList.h"

#include <utility>

namespace tovrin {

ShareList::ShareList(std::vector<Share> shares)
{
    if (!shares.empty())
        shares_ = std::make_shared<const std::vector<Share>>(std::move(shares));
}

const std::vector<Share>& ShareList::items() const
{
    static const std::vector<Share> none;
    return shares_ ? *shares_ : none;
}

}
