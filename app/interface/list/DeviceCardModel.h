#pragma once

#include <QAbstractListModel>
#include <QVariantMap>

#include <string>
#include <vector>

namespace tovrin::interface {

// The device list's cards for a view, one row per device id. A new list changes only the rows
// that differ from the last, so the card of a device that did not change keeps its delegate, with
// its hover and the delays it runs.
class DeviceCardModel final : public QAbstractListModel {
    Q_OBJECT

public:
    struct Card {
        std::string id;
        QVariantMap value;  // the delegate's `card`
    };

    using QAbstractListModel::QAbstractListModel;

    void assign(const std::vector<Card>& cards);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    static constexpr int cardRole = Qt::UserRole + 1;

    std::vector<Card> rows_;
};

}
