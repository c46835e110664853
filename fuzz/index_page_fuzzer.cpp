// Feeds arbitrary bytes to the index file as what it reads from disk. The
// first byte chooses how. Its top bit clear: the bytes after the second are
// one page, for an index whose layout the first two bytes give (key size,
// uniqueness, compression, key statistics, page size, encryption), laid
// (XOR) over a sound page of that layout or taken as they are. Its top bit
// set: they are laid over a sound index file, header, definitions and pages.
// A page that reads must walk, write, and read back to the same entries;
// whatever does not read must be refused with an engine error.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/data_engine.h"
#include "engine/storage/tables/data_file.h"
#include "engine/storage/tables/index_file.h"
#include "engine/storage/tables/index_page.h"
#include "engine/storage/tables/key_encoding.h"
#include "fuzz_table.h"

using namespace engine;
using namespace fuzzing;

namespace {

const char *const IndexName = "memory/fuzz.idx";
const char *const TemplateIndex = "memory/template.idx";

constexpr uint16_t KeySizes[] = {5, 9, 22, 68, 300, 337};

// A table with a data file (and an index file beside it) of each page size,
// in clear and enciphered.
struct Tables {
    std::unique_ptr<FuzzTable> Table;
    std::array<std::unique_ptr<TDataFile>, 4> Data;
    std::array<std::unique_ptr<TIndexFile>, 4> Index;
};

std::unique_ptr<TDataFile> MakeData(FuzzTable &Table, const std::string &Name, int32_t PageSize, bool Encrypted) {
    uint16_t offset = 25;
    std::vector<TFieldDefinition> fields = {Field("Code", dtInteger, 0, 0, offset, 1),
                                            Field("Name", dtString, 20, 0, offset, 2)};
    auto data = std::make_unique<TDataFile>(Table);
    CreateDataFile(*data, Name, fields, PageSize, Encrypted);
    return data;
}

std::unique_ptr<TIndexFile> MakeIndex(FuzzTable &Table, TDataFile &Data, const std::string &Name) {
    auto index = std::make_unique<TIndexFile>(Table, Data);
    index->SetInMemory(true);
    index->SetFileName(Name);
    index->CreateFile();
    index->InitializeBuffers();
    return index;
}

Tables MakeTables(TDataEngine &Engine) {
    Tables t;
    t.Table = std::make_unique<FuzzTable>(Engine);
    for (size_t i = 0; i < 4; ++i) {
        std::string n = std::to_string(i);
        t.Data[i] = MakeData(*t.Table, "memory/pages" + n + ".dat", i & 1 ? 4096 : 1024, (i & 2) != 0);
        t.Index[i] = MakeIndex(*t.Table, *t.Data[i], "memory/pages" + n + ".idx");
    }
    return t;
}

// Sorted keys that share leading bytes and end in zeros; a non-unique key
// ends in its record ID.
void FillPage(TPage &Page, uint32_t Seed) {
    const uint16_t size = Page.KeySize();
    if (size == 0)
        return;
    std::vector<uint8_t> key(size, 0);
    key[0] = 1;
    for (int32_t n = 1; n <= 200 && !Page.PageDataOverflowed(); ++n) {
        Seed = Seed * 1103515245u + 12345u;
        const size_t at = size > 6 ? 1 + (Seed >> 8) % (size_t(size) / 2) : size_t(size - 1);
        key[at] = uint8_t(key[at] + 1 + (Seed >> 20) % 3);
        std::fill(key.begin() + long(at) + 1, key.end(), 0);
        if (!Page.KeyUnique() && size >= 5)
            IntegerToKey(n, key.data() + size - 4);
        int32_t counter = Page.NumberOfKeys();
        Page.InsertKey(key.data(), counter);
        Page.SetRecordNumber(counter, n);
        Page.SetLowerKeyCount(counter, n % 7 + 1);
        Page.UpdateCompressedSize(counter, true);
        if (Page.PageDataOverflowed()) {
            Page.UpdateCompressedSize(counter, false);
            Page.DeleteKey(counter);
            break;
        }
    }
}

[[noreturn]] void Broken() {
    std::abort();
}

// Reads Image as a page of the index at position 1; a page that reads is
// walked, changed, written and read back.
void ExercisePage(TIndexFile &Index, const std::vector<uint8_t> &Image) {
    TPage page(Index);
    page.Initialize(1);
    try {
        page.Read(Image.data());
    } catch (const EDUVUZOEngineError &) {
        // A refused page holds nothing, not even its bytes, and answers as an empty one.
        if (page.NumberOfKeys() != 0 || page.TotalLowerKeyCount() != 0 || page.GetPageKeyCount(1) != 0)
            Broken();
        return;
    }
    const int32_t count = page.NumberOfKeys();
    int64_t sum = 0;
    if (page.PageType() != ptData) {
        for (int32_t k = 1; k <= count; ++k) {
            const uint8_t *key = page.GetKey(k);
            sum += int64_t(key[0]) + page.GetRecordNumber(k) + page.GetLowerKeyCount(k) + page.LeadingCount(k);
        }
    }
    sum += page.TotalLowerKeyCount() + page.GetPageKeyCount(count + 1) + page.MaximumKeys();
    (void)sum;

    // What was read is written back within the page, and reads as it was.
    std::vector<uint8_t> written(Image.size(), 0);
    page.Write(written.data());
    TPage again(Index);
    again.Initialize(1);
    again.Read(written.data());
    if (again.NumberOfKeys() != page.NumberOfKeys() || again.Size() != page.Size() ||
        (page.Size() > 0 && std::memcmp(again.Buffer(), page.Buffer(), size_t(page.Size())) != 0))
        Broken();

    if (page.PageType() == ptData || count == 0)
        return;
    std::vector<uint8_t> first(page.GetKey(1), page.GetKey(1) + page.KeySize());
    page.UpdateCompressedSize(1, false);
    int32_t counter = 1;
    page.DeleteKey(counter);
    counter = 0;
    page.InsertKey(first.data(), counter);
    page.UpdateCompressedSize(counter, true);
    page.CalculateCompressedSize();
    if (!page.PageDataOverflowed())
        page.Write(written.data());
}

// A sound index file: a primary index, a compressed non-unique index of two
// leaves under a root, full-text parameters and a free page.
std::vector<uint8_t> MakeTemplateFile(TDataEngine &Engine, FuzzTable &Table, TDataFile &Data) {
    auto index = MakeIndex(Table, Data, TemplateIndex);
    TIndexDefinition primary = MakeAutoPrimaryIndexDefinition();
    primary.KeyFields[0] = 1;
    index->AddPrimaryIndex(primary);
    TIndexDefinition byName;
    byName.IndexName = "ByName";
    byName.KeySize = 26;
    byName.KeyCompressionType = icFull;
    byName.KeyFieldCount = 1;
    byName.KeyFields[0] = 2;
    index->AddSecondaryIndex(byName);
    TIndexDefinition text;
    text.IndexName = "Sys Text";
    text.KeySize = 68;
    text.KeyCompressionType = icFull;
    text.NoKeyStatistics = true;
    text.KeyFieldCount = 1;
    text.KeyFields[0] = 2;
    index->SetIndexDefinition(31, text);
    auto page = [&](int32_t Pos, uint8_t Type, uint32_t Seed) {
        TPage *p = nullptr;
        index->AllocatePage(nullptr, Pos, p);
        p->SetPageType(Type);
        if (Type == ptData)
            p->AllocateBuffer();
        else
            FillPage(*p, Seed);
        int32_t number = p->Number();
        index->PutBuffer(p);
        return number;
    };
    index->SetRootPageNumber(0, page(0, ptRootLeaf, 1));
    index->SetRootPageNumber(1, page(1, ptRootNode, 2));
    page(1, ptLeaf, 3);
    page(1, ptLeaf, 4);
    index->SetDataRootPageNumber(31, page(31, ptData, 0));
    TPage *freed = nullptr;
    index->AllocatePage(nullptr, 1, freed);
    index->ReleasePage(*freed);
    index->PutBuffer(freed);
    index->FlushBuffers(false);
    index->WriteHeader(true);
    index->WriteIndexDefinitions(true);
    index->CloseFile();
    return ReadWhole(Engine, TemplateIndex);
}

// Every way a table reads and mends its index file.
void ExerciseFile(FuzzTable &Table, TDataFile &Data) {
    TIndexFile index(Table, Data);
    index.SetInMemory(true);
    index.SetFileName(IndexName);
    Log log;
    if (!OpenAndVerify(index, log))
        return;
    const int32_t pages = std::min(index.IOBlocksUsed(), 8);
    for (int32_t n = 1; n <= pages; ++n) {
        TBuffer *buffer = nullptr;
        try {
            index.GetBuffer(&log, n % 2, n, false, 0, buffer);
            auto *page = static_cast<TPage *>(buffer);
            if (page->PageType() != ptData && page->NumberOfKeys() > 0)
                page->GetRecordNumber(page->NumberOfKeys());
            index.PutBuffer(page);
        } catch (const EDUVUZOEngineError &) {
        }
    }
    try {
        TPage *page = nullptr;
        if (index.AllocatePage(&log, 1, page)) {
            index.ReleasePage(*page);
            index.PutBuffer(page);
        }
    } catch (const EDUVUZOEngineError &) {
    }
    try {
        index.RepairHeader(&log, false);
        index.WriteIndexDefinitions(false);
        index.WriteHeader(true);
        index.FlushBuffers(false);
        index.CloseFile();
        index.OpenFile();
        index.CheckHeader();
    } catch (const EDUVUZOEngineError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    static TDataEngine *engine = &FuzzEngine();
    static Tables tables = MakeTables(*engine);
    static std::vector<uint8_t> templateFile = MakeTemplateFile(*engine, *tables.Table, *tables.Data[0]);
    static std::map<uint16_t, std::vector<uint8_t>> soundPages;
    if (Size < 2)
        return 0;
    const uint8_t how = Data[0], shape = Data[1];
    if (how & 0x80) {
        WriteWhole(*engine, IndexName, Overlay(templateFile, Data + 2, Size - 2));
        ExerciseFile(*tables.Table, *tables.Data[0]);
        return 0;
    }
    const size_t which = (how >> 4) & 3;
    TIndexFile &index = *tables.Index[which];
    TIndexDefinition d;
    d.IndexName = "F";
    d.KeyCompressionType = how & 3;
    d.KeyUnique = (how & 4) == 0;
    d.NoKeyStatistics = (how & 8) != 0;
    d.KeySize = KeySizes[shape % std::size(KeySizes)];
    index.SetIndexDefinition(1, d);
    const uint8_t type = uint8_t((shape >> 4) % 5);
    const size_t pageSize = size_t(index.IOBlockSize());
    std::vector<uint8_t> image;
    if (how & 0x40) {
        image.assign(Data + 2, Data + std::min(Size, pageSize + 2));
        image.resize(pageSize, 0);
    } else {
        const uint16_t layout = uint16_t((how & 0x3F) << 8 | shape);
        auto found = soundPages.find(layout);
        if (found == soundPages.end()) {
            TPage page(index);
            page.Initialize(1);
            page.SetPageType(type);
            if (type == ptData)
                page.AllocateBuffer();
            else
                FillPage(page, shape);
            std::vector<uint8_t> sound(pageSize, 0);
            page.Write(sound.data());
            found = soundPages.emplace(layout, sound).first;
        }
        image = Overlay(found->second, Data + 2, std::min(Size - 2, pageSize));
    }
    ExercisePage(index, image);
    return 0;
}
