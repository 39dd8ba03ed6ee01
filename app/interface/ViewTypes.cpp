/*
 * Registers what QML files get by importing Tovrin 1.0: two singletons written in QML and six C++
 * classes.
 */
#include "app/interface/ViewTypes.h"

#include "app/interface/AddressConnectionViewModelObject.h"
#include "app/interface/AvatarImageItem.h"
#include "app/interface/DelayedFlagObject.h"
#include "app/interface/DeviceListViewModelObject.h"
#include "app/interface/PopupViewModelObject.h"
#include "app/interface/QmlDeviceDetail.h"

#include <QQmlEngine>
#include <QUrl>

namespace tovrin::interface {

// Has to run before QML that imports the module is loaded, since the import finds only what is
// registered by then.
void registerViewTypes()
{
    constexpr const char* module = "Tovrin";
    qmlRegisterSingletonType(QUrl(QStringLiteral("qrc:/tovrin/qml/Palette.qml")), module, 1, 0, "Palette");
    qmlRegisterSingletonType(QUrl(QStringLiteral("qrc:/tovrin/qml/Images.qml")), module, 1, 0, "Images");
    qmlRegisterType<DelayedFlagObject>(module, 1, 0, "DelayedFlag");
    qmlRegisterType<PopupViewModelObject>(module, 1, 0, "PopupViewModel");
    qmlRegisterType<DeviceListViewModelObject>(module, 1, 0, "DeviceListViewModel");
    qmlRegisterType<AddressConnectionViewModelObject>(module, 1, 0, "AddressConnectionViewModel");
    // The string is the name QML uses and may differ from the class, as here; changing it breaks
    // the QML that names it.
    qmlRegisterType<QmlDeviceDetail>(module, 1, 0, "DeviceDetailModel");
    qmlRegisterType<AvatarImageItem>(module, 1, 0, "AvatarImage");
}

}
