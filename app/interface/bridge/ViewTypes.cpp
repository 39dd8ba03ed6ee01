/*
 * Registers the C++ types and the two QML singletons under one module and version, which has to
 * happen before a view importing that module is loaded.
 */
#include "app/interface/bridge/ViewTypes.h"

#include "app/interface/address/AddressConnectionViewModel.h"
#include "app/interface/bridge/DelayedFlagObject.h"
#include "app/interface/detail/DeviceDetailViewModel.h"
#include "app/interface/list/DeviceListViewModel.h"
#include "app/interface/list/PopupViewModel.h"
#include "app/interface/signin/AvatarImageItem.h"

#include <QQmlEngine>
#include <QUrl>

namespace tovrin::interface {

void registerViewTypes()
{
    constexpr const char* module = "Tovrin";
    qmlRegisterSingletonType(QUrl(QStringLiteral("qrc:/tovrin/qml/Palette.qml")), module, 1, 0, "Palette");
    qmlRegisterSingletonType(QUrl(QStringLiteral("qrc:/tovrin/qml/Images.qml")), module, 1, 0, "Images");
    // The QML name may differ from the class: DelayedFlagObject is written DelayedFlag in a view,
    // and AvatarImageItem is AvatarImage.
    qmlRegisterType<DelayedFlagObject>(module, 1, 0, "DelayedFlag");
    qmlRegisterType<PopupViewModel>(module, 1, 0, "PopupViewModel");
    qmlRegisterType<DeviceListViewModel>(module, 1, 0, "DeviceListViewModel");
    qmlRegisterType<AddressConnectionViewModel>(module, 1, 0, "AddressConnectionViewModel");
    qmlRegisterType<DeviceDetailViewModel>(module, 1, 0, "DeviceDetailViewModel");
    qmlRegisterType<AvatarImageItem>(module, 1, 0, "AvatarImage");
}

}
