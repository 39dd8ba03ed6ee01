/*
 * Picks the mode by tests in order of precedence, the first that holds deciding. With both gates
 * true, `forceFailed` and `forceSettingUp` together give failed, and a single false readiness
 * input is enough for settingUp.
 */
#include "kit/photobackup/PhotoBackupPresentationMode.h"

namespace tovrin {

PhotoBackupPresentationMode resolvePhotoBackupPresentationMode(bool gateA, bool gateB, bool readyA, bool readyB,
                                                               bool readyC, bool readyD, bool forceSettingUp,
                                                               bool forceFailed)
{
    if (!(gateA && gateB))
        return PhotoBackupPresentationMode::off;
    if (forceFailed)
        return PhotoBackupPresentationMode::failed;
    if (forceSettingUp)
        return PhotoBackupPresentationMode::settingUp;
    if (readyA && readyB && readyC && readyD)
        return PhotoBackupPresentationMode::active;
    return PhotoBackupPresentationMode::settingUp;
}

}
