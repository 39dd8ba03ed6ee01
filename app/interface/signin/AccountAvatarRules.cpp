/*
 * Fetches an account's picture and decodes it, letting only the newest request set the image.
 * show() clears the old image and starts a fetch, fetched() hands the bytes to the decoder, and
 * the decoder's callback stores the result and reports the change. Both later stages carry the
 * generation they began with and give up when show() has since moved on. decodeAvatar() stands
 * apart and touches no members, so it can run on a pool thread.
 */
#include "app/interface/signin/AccountAvatarRules.h"

#include "app/interface/detail/DeviceDetailCalls.h"
#include "core/Asio.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QThreadPool>

namespace tovrin::interface {

namespace {

// Takes everything by value because a coroutine outlives the call that starts it: references could
// dangle once it suspends.
asio::awaitable<void> fetchAvatar(DeviceDetailCalls* calls, Tovrind::Target target, std::string path,
                                  std::shared_ptr<std::string> bytes)
{
    *bytes = co_await calls->accountAvatar(std::move(target), std::move(path));
}

}

AccountAvatarRules::AccountAvatarRules(StateBridge& bridge, DeviceDetailCalls& calls, Decode decode,
                                       std::function<void()> changed)
    : bridge_(bridge), calls_(calls), decode_(std::move(decode)), changed_(std::move(changed))
{
}

AccountAvatarRules::~AccountAvatarRules()
{
    // This reaches a fetch only. A decode already handed on runs to its end and is stopped by
    // alive_.
    fetch_.cancel();
}

void AccountAvatarRules::show(const Tovrind::Target& target, const Tovrind::Account& account)
{
    std::optional<std::string> key;
    // The null character keeps the two parts apart: without it, device "a" with path "bc" would
    // have the same key as "ab" with "c".
    if (account.avatarUrl)
        key = target.deviceId + '\0' + *account.avatarUrl;
    if (key_ == key)
        return;
    key_ = key;
    const auto generation = ++generation_;
    fetch_.cancel();
    image_ = {};
    // Reported before the new fetch starts, so the former account's picture is not left on show
    // meanwhile.
    changed_();
    if (!key)
        return;
    // Shared by the coroutine that fills it and the completion that reads it, whichever is
    // released last.
    auto bytes = std::make_shared<std::string>();
    fetch_ = bridge_.run(
        &receiver_,
        [calls = &calls_, target, path = *account.avatarUrl, bytes](std::shared_ptr<AppState>) {
            return fetchAvatar(calls, target, path, bytes);
        },
        [this, generation, bytes](std::exception_ptr failure) {
            if (!failure)
                fetched(generation, std::move(*bytes));
        });
}

void AccountAvatarRules::fetched(std::uint64_t generation, std::string bytes)
{
    // The key may have changed while the bytes were on their way, and again while they decode.
    if (generation != generation_)
        return;
    decode_(std::move(bytes), [this, generation, alive = std::weak_ptr(alive_)](QImage decoded) {
        // alive_ comes first: once it has expired, `this` is gone and generation_ must not be
        // read.
        if (alive.expired() || generation != generation_ || decoded.isNull())
            return;
        image_ = std::move(decoded);
        changed_();
    });
}

AccountAvatarRules::Decode AccountAvatarRules::offGuiThread()
{
    return [](std::string bytes, std::function<void(QImage)> done) {
        QThreadPool::globalInstance()->start([bytes = std::move(bytes), done = std::move(done)]() mutable {
            auto decoded = decodeAvatar(bytes, decodedSide);
            // Queued to the application object, so `done` runs on its thread and not on the
            // pool's.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [decoded = std::move(decoded), done = std::move(done)]() mutable { done(std::move(decoded)); },
                Qt::QueuedConnection);
        });
    };
}

QImage decodeAvatar(const std::string& bytes, int side)
{
    QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    // The device serves its avatars as WebP: bytes of any other kind are not decoded at all.
    QImageReader reader(&buffer, "webp");
    // With detection left on, the reader could choose another format from the content despite the
    // "webp" above.
    reader.setAutoDetectImageFormat(false);
    // Both sides and the area are judged from the header, before a pixel is decoded.
    const QSize declared = reader.size();
    // The area is a limit of its own: 4096 by 1024 just passes, while 4096 by 4096 fails though
    // each side is allowed. The product is taken in 64 bits.
    if (!declared.isValid() || declared.width() > largestAvatarSide || declared.height() > largestAvatarSide ||
        qint64(declared.width()) * declared.height() > largestAvatarArea)
        return {};
    // Decoded to cover the avatar and cut to its square: the circle shows nothing beyond it.
    const QSize covering = declared.scaled(side, side, Qt::KeepAspectRatioByExpanding).boundedTo(declared);
    // For side 144, a 400 by 200 picture is scaled to 288 by 144 and cut at x = 72. One of 100 by
    // 50 is not enlarged and stays whole.
    const QSize shown = covering.boundedTo(QSize(side, side));
    reader.setScaledSize(covering);
    const QPoint corner((covering.width() - shown.width()) / 2, (covering.height() - shown.height()) / 2);
    reader.setScaledClipRect(QRect(corner, shown));
    return reader.read();
}

}
