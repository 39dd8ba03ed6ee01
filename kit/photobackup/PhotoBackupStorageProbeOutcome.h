#pragma once

namespace tovrin {

// What a probe of the device's free storage found.
enum class PhotoBackupStorageProbeOutcome { succeeded, connectivityFailure, insufficientStorage, permanentFailure };

}
