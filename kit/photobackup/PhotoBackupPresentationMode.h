#pragma once

namespace tovrin {

enum class PhotoBackupPresentationMode { off, settingUp, active, failed };

// Off unless both gates hold; a forced failure wins over a forced setting-up; active once all
// four readiness inputs hold.
PhotoBackupPresentationMode resolvePhotoBackupPresentationMode(bool gateA, bool gateB, bool readyA, bool readyB,
                                                               bool readyC, bool readyD, bool forceSettingUp,
                                                               bool forceFailed);

}
