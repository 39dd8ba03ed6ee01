#pragma once

#include "app/interface/bridge/StateBridge.h"
#include "kit/api/records/Account.h"
#include "kit/devices/TovrindTarget.h"

#include <QImage>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tovrin::interface {

class DeviceDetailCalls;

// The picture of one account in the picker, fetched from its device and decoded off the GUI thread.
// Until it arrives, or when it cannot be had, there is none and the gradient disc shows.
class AccountAvatarRules {
public:
    // Turns the bytes into an image somewhere else and hands it back on the GUI thread; a null
    // image when they are not one.
    using Decode = std::function<void(std::string bytes, std::function<void(QImage)> done)>;

    // The side the picture is decoded at: twice the avatar, for sharp edges on any screen.
    static constexpr int decodedSide = 144;

    AccountAvatarRules(StateBridge& bridge, DeviceDetailCalls& calls, Decode decode, std::function<void()> changed);
    ~AccountAvatarRules();
    AccountAvatarRules(const AccountAvatarRules&) = delete;
    AccountAvatarRules& operator=(const AccountAvatarRules&) = delete;

    // Shows `account` of the device `target` names: the picture is fetched again only when the
    // device or the picture's path changed, and an answer for an earlier one is dropped.
    void show(const Tovrind::Target& target, const Tovrind::Account& account);
    const QImage& image() const { return image_; }

    // Decodes on Qt's thread pool.
    static Decode offGuiThread();

private:
    void fetched(std::uint64_t generation, std::string bytes);

    StateBridge& bridge_;
    DeviceDetailCalls& calls_;
    Decode decode_;
    std::function<void()> changed_;
    QObject receiver_;
    // Decodes finishing after this model is gone find it expired.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    std::optional<std::optional<std::string>> key_;
    std::uint64_t generation_ = 0;
    WorkHandle fetch_;
    QImage image_;
};

// The most a WebP avatar may declare: on each side, and in all.
inline constexpr int largestAvatarSide = 4096;
inline constexpr qint64 largestAvatarArea = 2048 * 2048;

// The WebP picture in `bytes`, scaled down to cover `side` × `side` and cut to that square
// around its centre; a null image when the bytes are no WebP picture or declare one too large.
QImage decodeAvatar(const std::string& bytes, int side);

}
