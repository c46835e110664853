// The configuration's file: its payload, the compression and cipher around
// it, and the safe replacement of the file.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <unistd.h>

#include "engine/server/configuration.h"
#include "engine/storage/compressed_copy.h"
#include "engine/storage/text/char_sets.h"

namespace engine {

namespace {

using Guard = rtl::TCriticalSectionGuard;

// Versions at which the payload gained fields.
constexpr int64_t CompressedVersion = 40000;
// Compared with > where the other version constants use >=, so a file of exactly 40400 is read
// without procedures.
constexpr int64_t ProceduresAfterVersion = 40400;
constexpr int64_t UserMaxConnectionsVersion = 40900;
constexpr int64_t DatabaseDescriptionVersion = 42200;
constexpr int64_t ProcedureDescriptionVersion = 42300;
// The bytes of a string's characters in files below 4.00 are scrambled
// with these keys.
constexpr uint8_t ScrambleLow = 21;
constexpr uint8_t ScrambleHigh = 98;
// No configuration inflates to more than this.
constexpr uint32_t MaxPayloadSize = 64u << 20;

// Derives from std::runtime_error so that the catch in ReadFromFile takes it like any other read
// failure and falls back to the defaults.
struct EDamagedFile : std::runtime_error {
    EDamagedFile() : std::runtime_error("damaged configuration file") {}
};

class TPayloadWriter {
public:
    void Bytes(const void *Data, size_t Size) { FOut.append(static_cast<const char *>(Data), Size); }
    // Writes as many bytes as the argument's type has, in the machine's byte order and without
    // padding. Changing the type of a stored field therefore changes the file layout, and Decode
    // must change with it.
    template <typename T> void Value(T Value) { Bytes(&Value, sizeof Value); }
    void Text(std::string_view Characters) {
        // At most 255 characters travel.
        Characters = Characters.substr(0, 255);
        // The length takes four bytes and no terminator follows, so "Admin" occupies 9 bytes.
        // TPayloadReader::Text refuses lengths above 255; without the cut above, one long
        // description would make the whole file unreadable.
        Value<uint32_t>(static_cast<uint32_t>(Characters.size()));
        Bytes(Characters.data(), Characters.size());
    }
    // The parameter hides the member template of the same name, hence this->.
    void Count(size_t Value) { this->Value<uint32_t>(static_cast<uint32_t>(Value)); }
    std::string &Result() { return FOut; }

private:
    std::string FOut;
};

// Every read checks what is left; a length above 255, a negative count or a
// read past the end means a damaged file.
class TPayloadReader {
public:
    // Data is kept by reference and must outlive the reader. Start must not exceed its size,
    // because the remaining length is an unsigned subtraction.
    TPayloadReader(const std::string &Data, size_t Start, bool Scrambled)
        : FData(Data), FPos(Start), FScrambled(Scrambled) {}

    void Bytes(void *To, size_t Size) {
        // Compares with what is left instead of adding Size to FPos, so that a huge Size cannot
        // wrap round and pass the check.
        if (Size > FData.size() - FPos)
            throw EDamagedFile();
        std::memcpy(To, FData.data() + FPos, Size);
        FPos += Size;
    }
    template <typename T> T Value() {
        T value;
        Bytes(&value, sizeof value);
        return value;
    }
    bool Boolean() { return Value<uint8_t>() != 0; }
    std::string Text() {
        auto length = Value<int32_t>();
        if (length < 0 || length > 255)
            throw EDamagedFile();
        std::string value(static_cast<size_t>(length), '\0');
        Bytes(value.data(), value.size());
        // Only the characters are scrambled; the length in front of them is read as it stands.
        if (FScrambled && !value.empty())
            ScrambleBuffer(value.data(), value.size(), ScrambleLow, ScrambleHigh);
        return value;
    }
    // A count of entries, each at least MinSize bytes.
    size_t Count(size_t MinSize) {
        auto count = Value<int32_t>();
        // Refuses an impossible count before a loop starts on it: 1000 entries of at least 4 bytes
        // need 4000 bytes left. MinSize must be a true lower bound over every version read, as too
        // high a value would reject good files.
        if (count < 0 || static_cast<size_t>(count) * MinSize > FData.size() - FPos)
            throw EDamagedFile();
        return static_cast<size_t>(count);
    }
    bool AtEnd() const { return FPos == FData.size(); }

private:
    const std::string &FData;
    size_t FPos;
    bool FScrambled;
};

struct FreeDeleter {
    void operator()(void *P) const { std::free(P); }
};

std::string ReadWholeFile(const std::string &Name) {
    std::ifstream in(Name, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + Name);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw std::runtime_error("cannot read " + Name);
    return data;
}

// Takes the reason from errno, so callers that clean up first must put the saved value back before
// the call.
[[noreturn]] void RaiseFileError(const std::string &What, const std::string &Name) {
    throw std::runtime_error(What + " " + Name + ": " + std::strerror(errno));
}

// Writes Data as the whole of the file Name: into a temporary file beside
// it, synced and renamed over it, so that the file is the old one or the new
// one whenever the process stops.
void ReplaceFile(const std::string &Name, const std::string &Data) {
    // The temporary file lies in the same folder, hence on the same file system, which rename
    // needs in order to replace the target in one step.
    std::string temporary = Name + ".tmp";
    // O_TRUNC discards what an interrupted run may have left. A newly made file is open to its
    // owner alone, since the contents include the users' passwords, and it keeps that mode after
    // the rename.
    int handle = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (handle < 0)
        RaiseFileError("Cannot create", temporary);
    size_t written = 0;
    while (written < Data.size()) {
        // A write may accept fewer bytes than offered, so the loop goes on from the first byte not
        // yet taken. An interrupted call wrote nothing and is simply repeated.
        ssize_t n = ::write(handle, Data.data() + written, Data.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int error = errno;
            ::close(handle);
            ::unlink(temporary.c_str());
            errno = error;
            RaiseFileError("Cannot write", temporary);
        }
        written += static_cast<size_t>(n);
    }
    if (::fsync(handle) < 0 || ::close(handle) < 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        RaiseFileError("Cannot sync", temporary);
    }
    // The rename must follow the sync; the other way round, a crash could leave the name on
    // contents that never reached the disk.
    if (::rename(temporary.c_str(), Name.c_str()) < 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        RaiseFileError("Cannot replace", Name);
    }
    // A bare name such as "server.scf" has an empty parent path, so it is made absolute first.
    // Syncing the folder makes the rename itself last through a crash; a folder that cannot be
    // opened is passed over, as the new file is already in place.
    std::filesystem::path folder = std::filesystem::absolute(Name).parent_path();
    int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
}

// The client limits after the events: a count, then per value its name,
// its size (32 bits) and its bytes. Only values that differ from their
// defaults are written, none at all when every one keeps its default; a
// reader passes over names it does not know.
struct TNamedLimit {
    std::string_view Name;
    uint16_t TClientLimits::*Field;
};
// Writing and reading both go through this table, so a new 16-bit limit needs one more row. The
// names are part of the file format: after a renaming, values stored under the old name would be
// skipped as unknown.
constexpr TNamedLimit NamedLimits[] = {
    {"DeadHolderExpires", &TClientLimits::DeadHolderExpires},
    {"MaxAddressConnections", &TClientLimits::MaxAddressConnections},
};

void EncodeClientLimits(TPayloadWriter &Out, const TClientLimits &Limits) {
    // The defaults come from the member initialisers. Changing one there also changes what its
    // absence from an existing file means.
    const TClientLimits defaults;
    std::vector<const TNamedLimit *> changed;
    for (const TNamedLimit &limit : NamedLimits)
        if (Limits.*limit.Field != defaults.*limit.Field)
            changed.push_back(&limit);
    // Not even a zero count is written, so the payload ends right after the events and Decode
    // finds nothing more to read.
    if (changed.empty())
        return;
    Out.Count(changed.size());
    for (const TNamedLimit *limit : changed) {
        Out.Text(limit->Name);
        // With only MaxAddressConnections changed, the block is 35 bytes: 4 for the count, 4 + 21
        // for the name, 4 for this size and 2 for the value.
        Out.Count(sizeof(uint16_t));
        Out.Value(Limits.*limit->Field);
    }
}

void DecodeClientLimits(TPayloadReader &In, TClientLimits &Limits) {
    constexpr size_t MinText = 4;
    for (size_t i = In.Count(2 * MinText); i > 0; --i) {
        std::string name = In.Text();
        // The size is checked against the bytes left, so the buffer for an unknown value can never
        // be larger than the payload.
        size_t size = In.Count(1);
        const TNamedLimit *known = nullptr;
        for (const TNamedLimit &limit : NamedLimits)
            if (limit.Name == name)
                known = &limit;
        if (known == nullptr) {
            std::string skipped(size, '\0');
            In.Bytes(skipped.data(), size);
        } else if (size != sizeof(uint16_t)) {
            // A known name with another size counts as damage; only unknown names are passed over.
            throw EDamagedFile();
        } else {
            Limits.*known->Field = In.Value<uint16_t>();
        }
    }
}

std::string BackslashesToSlashes(std::string Value) {
    for (char &c : Value)
        if (c == '\\')
            c = '/';
    return Value;
}

} // namespace

// The order and width of the fields are the file format, and Decode reads them back in the same
// sequence. WriteToFile calls this with the lock held, so the maps cannot change between a count
// and its entries.
std::string TConfiguration::Encode() {
    TPayloadWriter out;
    for (const auto *list : {&FSettings.AuthorizedAddresses, &FSettings.BlockedAddresses}) {
        out.Count(list->size());
        for (const std::string &pattern : *list)
            out.Text(pattern);
    }
    out.Value<uint8_t>(FSettings.DenyLogins ? 1 : 0);
    out.Value(FSettings.MaxConnections);
    out.Value(FSettings.ConnectTimeout);
    out.Value(FSettings.DeadSessionInterval);
    out.Value(FSettings.DeadSessionExpires);
    out.Value(FSettings.MaxDeadSessions);
    out.Text(FSettings.TempDirectory);
    out.Count(FUsers.size());
    for (const auto &[name, user] : FUsers) {
        out.Text(name);
        out.Text(user.FullName);
        out.Text(user.Password);
        out.Text(user.Description);
        out.Value<uint8_t>(user.Administrator ? 1 : 0);
        out.Value(user.MaxConnections);
    }
    out.Count(FDatabases.size());
    for (const auto &[name, database] : FDatabases) {
        out.Text(name);
        out.Text(database.Description);
        out.Text(database.Path);
        out.Count(database.AuthorizedUsers.size());
        for (const auto &[pattern, rights] : database.AuthorizedUsers) {
            out.Text(pattern);
            out.Value(rights);
        }
    }
    out.Count(FProcedures.size());
    for (const auto &[name, procedure] : FProcedures) {
        out.Text(name);
        out.Text(procedure.Description);
        out.Count(procedure.AuthorizedUsers.size());
        for (const auto &[pattern, rights] : procedure.AuthorizedUsers) {
            out.Text(pattern);
            out.Value(rights);
        }
    }
    out.Count(FEvents.size());
    for (const auto &[name, event] : FEvents) {
        out.Text(name);
        out.Text(event.Description);
        out.Value(event.RunType);
        for (rtl::TDateTime moment : {event.StartDate, event.EndDate, event.StartTime, event.EndTime})
            out.Value(moment);
        // The interval, then copies of the Sunday and Monday flags.
        out.Value(event.Interval);
        // Decode reads these two bytes together as one 16-bit value and drops it; leaving them out
        // would shift every field after them.
        out.Value<uint8_t>(event.Days[0] ? 1 : 0);
        out.Value<uint8_t>(event.Days[1] ? 1 : 0);
        for (bool day : event.Days)
            out.Value<uint8_t>(day ? 1 : 0);
        out.Value(event.DayOfMonth);
        out.Value(event.DayOfWeek);
        for (bool month : event.Months)
            out.Value<uint8_t>(month ? 1 : 0);
        out.Value(event.LastRun);
    }
    EncodeClientLimits(out, FClientLimits);

    std::string &payload = out.Result();
    void *packed = nullptr;
    uint32_t packedSize = 0;
    // Compression comes before the cipher, because enciphered bytes hardly shrink.
    Compress(FEngine, payload.data(), static_cast<uint32_t>(payload.size()), 9, packed, packedSize);
    std::unique_ptr<void, FreeDeleter> owner(packed);
    FEngine.Encrypt(FCryptoData, packed, packedSize);
    std::string file(sizeof ConfigFileVersion, '\0');
    // The version stays outside compression and cipher, since Decode needs it to tell whether the
    // rest must be deciphered at all.
    int64_t version = ConfigFileVersion;
    std::memcpy(file.data(), &version, sizeof version);
    file.append(static_cast<const char *>(packed), packedSize);
    return file;
}

// Adds to the lists and maps and does not empty them, so the caller clears first, as ReadFromFile
// does. An exception leaves the part already read in place.
void TConfiguration::Decode(const std::string &File) {
    int64_t version = 0;
    if (File.size() < sizeof version)
        throw EDamagedFile();
    std::memcpy(&version, File.data(), sizeof version);
    bool legacy = version < CompressedVersion;
    std::string payload;
    if (legacy) {
        payload = File;
    } else {
        // A copy, because Decrypt works in place and File is const.
        std::string sealed = File.substr(sizeof version);
        FEngine.Decrypt(FCryptoData, sealed.data(), static_cast<uint32_t>(sealed.size()));
        void *plain = nullptr;
        uint32_t plainSize = 0;
        Decompress(FEngine, sealed.data(), static_cast<uint32_t>(sealed.size()), plain, plainSize, MaxPayloadSize);
        std::unique_ptr<void, FreeDeleter> owner(plain);
        payload.assign(static_cast<const char *>(plain), plainSize);
    }
    // A legacy payload is the whole file, so reading starts after the 8 version bytes; otherwise
    // the version was already cut off and reading starts at 0.
    TPayloadReader in(payload, legacy ? sizeof version : 0, legacy);
    constexpr size_t MinText = 4;
    for (auto *list : {&FSettings.AuthorizedAddresses, &FSettings.BlockedAddresses}) {
        for (size_t i = in.Count(MinText); i > 0; --i)
            list->push_back(in.Text());
        NormalizeNameList(*list);
    }
    FSettings.DenyLogins = in.Boolean();
    FSettings.MaxConnections = in.Value<uint16_t>();
    FSettings.ConnectTimeout = in.Value<uint16_t>();
    FSettings.DeadSessionInterval = in.Value<uint16_t>();
    FSettings.DeadSessionExpires = in.Value<uint16_t>();
    FSettings.MaxDeadSessions = in.Value<uint16_t>();
    FSettings.TempDirectory = BackslashesToSlashes(in.Text());
    // Four texts and the administrator flag make at least 17 bytes. The connection limit is left
    // out of the minimum because files before 4.09 lack it; their users keep the default of 100.
    for (size_t i = in.Count(4 * MinText + 1); i > 0; --i) {
        std::string name = in.Text();
        TConfigUser user;
        user.FullName = in.Text();
        user.Password = in.Text();
        user.Description = in.Text();
        user.Administrator = in.Boolean();
        if (version >= UserMaxConnectionsVersion)
            user.MaxConnections = in.Value<uint16_t>();
        // Names match without regard to case and emplace keeps the first entry, so "admin" after
        // "Admin" is dropped.
        FUsers.emplace(std::move(name), std::move(user));
    }
    for (size_t i = in.Count(2 * MinText + 4); i > 0; --i) {
        std::string name = in.Text();
        TConfigDatabase database;
        if (version >= DatabaseDescriptionVersion)
            database.Description = in.Text();
        database.Path = BackslashesToSlashes(in.Text());
        // The minimum allows for the single byte of rights in legacy files; later files use four.
        for (size_t j = in.Count(MinText + 1); j > 0; --j) {
            std::string pattern = in.Text();
            uint32_t rights = legacy ? in.Value<uint8_t>() : in.Value<uint32_t>();
            database.AuthorizedUsers.emplace(std::move(pattern), rights);
        }
        FDatabases.emplace(std::move(name), std::move(database));
    }
    if (!legacy && version > ProceduresAfterVersion) {
        for (size_t i = in.Count(MinText + 4); i > 0; --i) {
            std::string name = in.Text();
            TConfigProcedure procedure;
            if (version >= ProcedureDescriptionVersion)
                procedure.Description = in.Text();
            for (size_t j = in.Count(MinText + 4); j > 0; --j) {
                std::string pattern = in.Text();
                auto rights = in.Value<uint32_t>();
                procedure.AuthorizedUsers.emplace(std::move(pattern), rights);
            }
            FProcedures.emplace(std::move(name), std::move(procedure));
        }
    }
    if (!legacy) {
        // Beyond its two texts an event has 66 fixed bytes: run type 1, four moments 32, interval
        // 2, flag copies 2, days 7, day of month and of week 2, months 12, last run 8.
        for (size_t i = in.Count(2 * MinText + 66); i > 0; --i) {
            std::string name = in.Text();
            TConfigEvent event;
            event.Description = in.Text();
            event.RunType = in.Value<uint8_t>();
            for (rtl::TDateTime *moment : {&event.StartDate, &event.EndDate, &event.StartTime, &event.EndTime})
                *moment = in.Value<double>();
            event.Interval = in.Value<uint16_t>();
            // The flag copies of the interval field give way to the flags.
            in.Value<uint16_t>();
            for (bool &day : event.Days)
                day = in.Boolean();
            event.DayOfMonth = in.Value<uint8_t>();
            event.DayOfWeek = in.Value<uint8_t>();
            for (bool &month : event.Months)
                month = in.Boolean();
            event.LastRun = in.Value<double>();
            FEvents.emplace(std::move(name), std::move(event));
        }
        if (!in.AtEnd())
            DecodeClientLimits(in, FClientLimits);
    }
    // Leftover bytes mean that the fields were read out of step, so the whole result is refused.
    if (!in.AtEnd())
        throw EDamagedFile();
}

void TConfiguration::ReadFromFile() {
    Guard guard(FSection);
    Clear();
    FSetAside = false;
    std::error_code error;
    if (!std::filesystem::exists(FFileName, error)) {
        SetDefault();
        FIsDirty = false;
        return;
    }
    try {
        Decode(ReadWholeFile(FFileName));
    } catch (const std::exception &) {
        Log(lcError, leConfiguration,
            "Configuration file corrupted or invalid, server starting using default settings");
        SetDefault();
        FSetAside = true;
    }
    // Timeout reads its own atomic copy without the lock, and Decode fills only FSettings.
    PublishTimeout();
    FIsDirty = false;
}

void TConfiguration::SetAside() {
    std::error_code error;
    if (std::filesystem::exists(FFileName, error)) {
        std::string target = FFileName + ".unreadable";
        // Takes the first free name, so earlier files set aside are kept: with ".unreadable" and
        // ".unreadable.1" present, the next is ".unreadable.2".
        for (int i = 1; std::filesystem::exists(target, error); ++i)
            target = FFileName + ".unreadable." + std::to_string(i);
        // This overload throws on failure. FSetAside then stays set and WriteToFile stops before
        // it replaces the unreadable file.
        std::filesystem::rename(FFileName, target);
        Log(lcWarning, leConfiguration, "Unreadable configuration file set aside as " + target);
    }
    FSetAside = false;
}

void TConfiguration::WriteToFile() {
    Guard guard(FSection);
    if (!FIsDirty)
        return;
    try {
        // Must come before the backup step, which would otherwise overwrite the ".scb" copy with
        // the unreadable contents. Once the file is moved, there is nothing to back up and the
        // earlier copy survives.
        if (FSetAside)
            SetAside();
        // Encoding finishes before the backup or the file is replaced, so a failure here leaves
        // both as they were.
        std::string contents = Encode();
        std::error_code error;
        if (std::filesystem::exists(FFileName, error))
            ReplaceFile(BackupFileName(), ReadWholeFile(FFileName));
        ReplaceFile(FFileName, contents);
        // Reached only when both replacements succeeded; after an exception the flag stays set and
        // the next call tries again.
        FIsDirty = false;
    } catch (const std::exception &e) {
        Log(lcError, leConfiguration, std::string("Server could not save configuration file to disk - ") + e.what());
    }
}

} // namespace engine
