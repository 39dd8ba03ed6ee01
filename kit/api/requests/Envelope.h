#pragma once

#include "core/Json.h"
#include "kit/api/requests/Error.h"

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace tovrin::Tovrind {

// The result of a procedure whose reply carries nothing the client uses: any "data" value.
struct IgnoredResult {};

namespace detail {

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T>
T decodeData(const json::Json& data)
{
    if constexpr (std::is_same_v<T, IgnoredResult>) {
        return IgnoredResult{};
    } else if constexpr (IsOptional<T>::value) {
        if (data.is_null())
            return std::nullopt;
        return json::decode<typename T::value_type>(data);
    } else {
        if (data.is_null())
            throw json::DecodingError("\"data\" is null");
        return json::decode<T>(data);
    }
}

}

// The reply of every device procedure: a result or an error message, or neither.
template <typename T>
struct Envelope {
    struct Result {
        T data;
    };
    struct ErrorBody {
        std::optional<std::string> message;
    };

    std::optional<Result> result;
    std::optional<ErrorBody> error;

    // Nothing when the body is not such an envelope: not a JSON object, a "result" without a
    // "data" that decodes as T, or members of the wrong type.
    static std::optional<Envelope> decode(std::string_view body)
    {
        auto value = json::parse(body);
        if (!value || !value->is_object())
            return std::nullopt;
        try {
            Envelope envelope;
            if (auto found = value->find("result"); found != value->end() && !found->is_null()) {
                if (!found->is_object() || !found->contains("data"))
                    return std::nullopt;
                envelope.result = Result{detail::decodeData<T>(found->at("data"))};
            }
            if (auto found = value->find("error"); found != value->end() && !found->is_null()) {
                if (!found->is_object())
                    return std::nullopt;
                envelope.error = ErrorBody{json::optional<std::string>(*found, "message")};
            }
            return envelope;
        } catch (const json::DecodingError&) {
            return std::nullopt;
        } catch (const json::Json::exception&) {
            return std::nullopt;
        }
    }
};

// The result of a procedure's reply, or the server error it stands for, carrying `statusCode`.
template <typename T>
T decodeEnvelope(std::string_view body, std::int64_t statusCode, std::string_view procedure)
{
    auto envelope = Envelope<T>::decode(body);
    if (statusCode < 200 || statusCode > 299) {
        if (envelope && envelope->error && envelope->error->message)
            throw Error(statusCode, *envelope->error->message, Error::Kind::server);
        throw Error(statusCode, std::string(procedure) + " failed (" + std::to_string(statusCode) + ")",
                    Error::Kind::server);
    }
    if (envelope && envelope->result)
        return std::move(envelope->result->data);
    throw Error(statusCode, std::string(procedure) + ": unexpected response", Error::Kind::server);
}

}
