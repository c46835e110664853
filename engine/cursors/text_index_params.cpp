// The full-text parameters of a table (stop words, space and include
// characters) in their chain of data pages of the index file, whose first
// page is the data root of the full-text index's slot. The chain's payloads
// form one stream: the stop-word count, each word as its length and bytes,
// then each character set as the length 32 and its 32 bytes. Neither a
// length nor the run of bytes it announces is split over two pages: what
// does not fit in the rest of a page starts the next one.
#include <cstring>
#include <set>
#include <vector>

#include "engine/cursors/data_cursor.h"
#include "engine/cursors/index_page_store.h"
#include "engine/cursors/read_unlock_scope.h"
#include "engine/cursors/remote_cursor.h"
#include "engine/sessions/table_undo_scope.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/errors/engine_error.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

namespace {

// Longest stop word the stream holds, as the lists' strings do.
constexpr int32_t MaxStoredWordLength = 255;

// Walks the chain for reading: every page must be a data page of the file,
// and no page may come twice.
class TParamsReader {
public:
    TParamsReader(TIndexPageStore &Store, int32_t Payload, const std::function<void()> &Corrupt)
        : FStore(Store), FPage(Store), FPayload(Payload), FCorrupt(Corrupt) {}

    // False when another process changed the table on the way.
    bool Start(int32_t First) { return Enter(First); }

    // Bytes at the current position, or at the start of the next page when
    // they do not fit in this one. False as Start.
    bool Take(void *Out, int32_t Bytes) {
        if (Bytes > FPayload)
            FCorrupt();
        if (FAt + Bytes > FPayload) {
            if (!Enter(FPage->RightNumber()))
                return false;
        }
        if (Bytes > 0)
            std::memcpy(Out, FPage->Buffer() + FAt, size_t(Bytes));
        FAt += Bytes;
        return true;
    }

private:
    bool Enter(int32_t Number) {
        if (Number < 1 || Number > FStore.PagesInUse() || !FVisited.insert(Number).second)
            FCorrupt();
        if (!FPage.Fetch(Number))
            return false;
        if (FPage->PageType() != ptData || FPage->Size() < FPayload)
            FCorrupt();
        FAt = 0;
        return true;
    }

    TIndexPageStore &FStore;
    TPageRef FPage;
    int32_t FPayload;
    const std::function<void()> &FCorrupt;
    std::set<int32_t> FVisited;
    int32_t FAt = 0;
};

} // namespace

void TDataCursor::GetTextIndexParams() {
    if (FTextParamsRead)
        return;
    if (FRemote)
        FRemote->GetTextIndexParams();
    else
        ReadTextIndexParams();
    FTextParamsRead = true;
}

const TLocaleStringList &TDataCursor::GetTextStopWords() {
    GetTextIndexParams();
    return FTextStopWords;
}

TCharSet TDataCursor::GetTextSpaceChars() {
    GetTextIndexParams();
    return FTextSpaceChars;
}

TCharSet TDataCursor::GetTextIncludeChars() {
    GetTextIndexParams();
    return FTextIncludeChars;
}

void TDataCursor::ReadTextIndexParams() {
    TDataTable &table = OpenTable();
    FTextStopWords.SetLocaleID(FLocaleID);
    FTextStopWords.Clear();
    FTextSpaceChars = TCharSet{};
    FTextIncludeChars = TCharSet{};
    // The chain is read under a read hold of its own, which this call ends.
    TReadUnlockScope unlock(*this);
    ReadLockTable();
    const int32_t first = GetTextParamsPageNumber();
    if (first == 0) {
        TDataEngine::GetDefaultTextIndexParams(FTextStopWords, FTextSpaceChars, FTextIncludeChars);
        FTextParamsDirty = false;
        return;
    }
    const std::function<void()> corrupt = [&] {
        FTextStopWords.Clear();
        FTextSpaceChars = TCharSet{};
        FTextIncludeChars = TCharSet{};
        Raise(DUVUZO_INDEXCORRUPT);
    };
    TTablePageStore store(table, this, FullTextIndexPos);
    const int32_t payload = IndexPageBufferSize();
    UntilSettled([&] {
        FTextStopWords.Clear();
        TParamsReader in(store, payload, corrupt);
        int32_t count = 0;
        if (!in.Start(GetTextParamsPageNumber()) || !in.Take(&count, 4))
            return false;
        if (count < 0)
            corrupt();
        std::vector<char> word;
        for (int32_t i = 0; i < count; ++i) {
            int32_t length = 0;
            if (!in.Take(&length, 4))
                return false;
            if (length < 0 || length > MaxStoredWordLength)
                corrupt();
            word.resize(size_t(length));
            if (!in.Take(word.data(), length))
                return false;
            FTextStopWords.Add(std::string_view(word.data(), word.size()));
        }
        for (TCharSet *set : {&FTextSpaceChars, &FTextIncludeChars}) {
            int32_t length = 0;
            if (!in.Take(&length, 4))
                return false;
            if (length != int32_t(sizeof(TCharSet)))
                corrupt();
            if (!in.Take(set, length))
                return false;
        }
        return true;
    });
    FTextParamsDirty = false;
}

void TDataCursor::WriteTextIndexParams() {
    if (!FTextParamsDirty)
        return;
    TDataTable &table = OpenTable();
    WriteLockTable();
    rtl::TAtExit unlock([&] { WriteUnlockTable(); });
    TTableUndoScope undo(table);
    TTablePageStore store(table, this, FullTextIndexPos);
    const int32_t payload = IndexPageBufferSize();
    TPageRef page(store);
    auto corrupt = [&] { Raise(DUVUZO_INDEXCORRUPT); };
    auto fresh = [&] {
        if (!page.Allocate())
            Raise(DUVUZO_KEYORRECDELETED);
        page->SetPageType(ptData);
        page->AllocateBuffer();
        std::memset(page->Buffer(), 0, size_t(payload));
        page->SetIsDirty(true);
    };
    auto enter = [&](int32_t Number) {
        if (Number < 1 || Number > store.PagesInUse())
            corrupt();
        if (!page.Fetch(Number))
            Raise(DUVUZO_KEYORRECDELETED);
        if (page->PageType() != ptData || page->Size() < payload)
            corrupt();
    };
    const int32_t first = GetTextParamsPageNumber();
    if (first == 0) {
        fresh();
        SetTextParamsPageNumber(page.Number());
    } else {
        enter(first);
    }
    std::set<int32_t> visited{page.Number()};
    int32_t at = 0;
    auto put = [&](const void *Bytes, int32_t Length) {
        if (at + Length > payload) {
            const int32_t right = page->RightNumber();
            if (right != 0) {
                if (!visited.insert(right).second)
                    corrupt();
                enter(right);
            } else {
                TPageRef previous(store);
                page.MoveTo(previous);
                fresh();
                previous->SetRightNumber(page.Number());
                previous->SetIsDirty(true);
                visited.insert(page.Number());
            }
            at = 0;
        }
        if (Length > 0)
            std::memcpy(page->Buffer() + at, Bytes, size_t(Length));
        page->SetIsDirty(true);
        at += Length;
    };
    const int32_t count = FTextStopWords.Count();
    put(&count, 4);
    const int32_t longest = std::min(MaxStoredWordLength, payload - 4);
    for (int32_t i = 0; i < count; ++i) {
        const std::string &word = FTextStopWords.Strings(i);
        const int32_t length = std::min<int32_t>(static_cast<int32_t>(word.size()), longest);
        put(&length, 4);
        put(word.data(), length);
    }
    for (const TCharSet *set : {&FTextSpaceChars, &FTextIncludeChars}) {
        const auto length = static_cast<int32_t>(sizeof(TCharSet));
        put(&length, 4);
        put(set, length);
    }
    page.Release();
    FlushBuffers(false, false, true, true, false);
    undo.Commit();
    FTextParamsDirty = false;
}

} // namespace engine
