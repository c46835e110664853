// Feeds arbitrary bytes to the opening of a reply frame, as a session
// receives them from a server, once in clear and once as if encrypted, then
// reads the parameters the ways a session does: as an error's names, line
// and column, one by one into a small place, as a procedure's results and as
// a server log record. Whatever is refused must be refused with an engine
// error, and nothing may be read or written past the frame or a buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/remote/log_record.h"
#include "engine/remote/procedure_params.h"
#include "engine/remote/remote_frame.h"
#include "engine/remote/remote_params.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/errors/engine_error.h"

using namespace engine;

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

struct Setup {
    TDataEngine Engine;
    void *Crypto = nullptr;
    // Small limits, so that inflating past them is cheap to reach.
    TRemoteLimits Limits{1u << 20, 4u << 20};
    Setup() {
        uint8_t key[16];
        MD5DigestToBytes(MD5DigestOfString("quirkmonday"), key);
        uint32_t size = 0;
        Engine.CryptoInit(key, sizeof key, Crypto, size);
    }
};

void ReadParams(const TFrameBuffer &Buffer, const TReplyHeader &Header) {
    TParamReader error(Buffer.Data(), Header.TotalReplySize);
    try {
        for (int i = 0; i < 8; ++i)
            Check(error.UnpackString().size() <= MaxStringParam);
        error.UnpackValue<uint32_t>();
        error.UnpackValue<uint32_t>();
    } catch (const EDUVUZOEngineError &) {
    }
    TParamReader each(Buffer.Data(), Header.TotalReplySize);
    try {
        uint8_t place[16];
        for (int i = 0; each.RemainingSize() > 0; ++i) {
            uint32_t before = each.RemainingSize();
            if (i % 2 == 0)
                Check(each.Unpack(place, sizeof place) <= sizeof place);
            else
                each.SkipUnpack();
            Check(each.RemainingSize() < before);
        }
    } catch (const EDUVUZOEngineError &) {
    }
    TParamReader procedure(Buffer.Data(), Header.TotalReplySize);
    try {
        TProcedureParams results;
        UnpackParameters(procedure, results);
        size_t blobs = 0;
        for (const TFieldDefinition &definition : results.Definitions) {
            Check(definition.Offset + definition.DataSize + 1u <= results.Values.size());
            blobs += definition.DataType == dtBlob ? 1 : 0;
        }
        Check(results.Blobs.size() == blobs);
    } catch (const EDUVUZOEngineError &) {
    }
    TParamReader log(Buffer.Data(), Header.TotalReplySize);
    try {
        uint8_t image[LogRecordSize];
        if (log.Unpack(image, sizeof image) == sizeof image) {
            TDataLogRecord record;
            DecodeLogRecord(image, record);
            Check(record.Text.size() <= MaxLogTextLength && record.ClientUser.size() <= MaxLogUserLength);
        }
    } catch (const EDUVUZOEngineError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static Setup setup;
    // A session refuses these before it opens anything.
    if (size < SmallestFrameSize || size > setup.Limits.MaxFrameSize)
        return 0;
    for (void *crypto : {static_cast<void *>(nullptr), setup.Crypto}) {
        TFrameBuffer buffer;
        buffer.Reserve(size);
        std::memcpy(buffer.Data(), data, size);
        TReplyHeader header;
        try {
            OpenFrame(setup.Engine, buffer, static_cast<uint32_t>(size), header, crypto, setup.Limits);
        } catch (const EDUVUZOEngineError &) {
            continue;
        }
        Check(header.TotalReplySize == FrameHeaderSize + header.ResultSize);
        Check(header.TotalReplySize <= buffer.Size());
        Check(header.ResultSize <= setup.Limits.MaxParamAreaSize);
        ReadParams(buffer, header);
    }
    return 0;
}
