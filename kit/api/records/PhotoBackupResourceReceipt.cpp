/*
 * Writes the resource queries as a request body and reads the receipts. Query and receipt both
 * carry resourceKey, so an answer can be matched by key instead of by position.
 */
#include "kit/api/records/PhotoBackupResourceReceipt.h"

#include "core/Json.h"

namespace tovrin::Tovrind {

json::Json PhotoBackupResourceQuery::toJson() const
{
    return json::Json{{"resourceKey", resourceKey}, {"fileExtension", fileExtension}};
}

json::Json PhotoBackupResourceReceiptInput::toJson() const
{
    return json::Json{{"sourceId", sourceId}, {"resources", json::encode(resources)}};
}

PhotoBackupResourceReceipt PhotoBackupResourceReceipt::fromJson(const json::Json& object)
{
    return PhotoBackupResourceReceipt{json::required<std::string>(object, "resourceKey"),
                                      json::required<std::int64_t>(object, "bytes")};
}

}
