// Where an index tree gets its pages: fetched by number and put back,
// taken off and put on the index file's free chain, and the root of the
// index, all for one index of one table. A fetch that returns false saw
// another process's change (the table has dropped its cache): the caller
// holds nothing more and starts over. The table's implementation is
// TTablePageStore; tests put decorators around it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/tables/index_page.h"

namespace engine {

class TCacheCursor;
class TDataTable;

class TIndexPageStore {
public:
    virtual ~TIndexPageStore() = default;

    virtual int32_t IndexPos() const = 0;
    // Page PageNum of the index file, its use count raised; pair it with
    // PutPage. False, with no page, when another process changed the table.
    virtual bool GetPage(int32_t PageNum, TPage *&Page) = 0;
    virtual void PutPage(TPage *Page) = 0;
    // For a holder that only read the page: a copy taken of it stays
    // trusted (see TBufferedFile::PutUnchangedBuffer). A store that cannot
    // tell puts it back as any other.
    virtual void PutUnchangedPage(TPage *Page) { PutPage(Page); }
    // For a walk that reads each page once: page PageNum as GetPage gives it
    // where the cache holds it; elsewhere read from the file into Scratch (a
    // page of the index outside the cache) without placing it in the cache,
    // and Page is Scratch, which is not put back. False as GetPage.
    virtual bool GetPassingPage(int32_t PageNum, TPage &Scratch, TPage *&Page);
    // The head of the free chain (or a new page at the end), initialised
    // for the index and fetched; a head that is not a free page is refused
    // as corrupt. False, with no page, as GetPage.
    virtual bool AllocatePage(TPage *&Page) = 0;
    // Empties a fetched page and puts it at the head of the free chain; the
    // caller still puts it back.
    virtual void ReleasePage(TPage &Page) = 0;
    // 0 for an empty index.
    virtual int32_t GetRootPageNumber() = 0;
    virtual void SetRootPageNumber(int32_t Value) = 0;
    // Pages of the index file and record slots of the data file.
    virtual int32_t PagesInUse() = 0;
    virtual int32_t RecordsInUse() = 0;
    // Bytes a page holds after its header.
    virtual int32_t PageBufferSize() = 0;
    // A page of the index outside the cache.
    virtual std::unique_ptr<TPage> CreateScratchPage() = 0;
    // The content stamp of page PageNum where the store can tell it without
    // a fetch (see TBufferedFile::CachedBlockStamp); 0 where it cannot.
    virtual uint64_t CachedPageStamp(int32_t /*PageNum*/) { return 0; }
    // Raises Code with the table's and the database's names, and the
    // index's name when given.
    [[noreturn]] void Raise(uint16_t Code, const std::string &IndexName = "");
    // The table's and the database's names for the errors.
    virtual TEngineErrorContext ErrorContext() = 0;
    // The all-or-nothing scope of a change (TDataTable::StartUndo).
    virtual void StartUndo() = 0;
    virtual void CommitUndo() = 0;
    virtual void RollbackUndo() = 0;
};

// A fetched page, put back when the reference lets it go or ends, on every
// path.
class TPageRef {
public:
    explicit TPageRef(TIndexPageStore &Store) : FStore(&Store) {}
    ~TPageRef() { Release(); }
    TPageRef(const TPageRef &) = delete;
    TPageRef &operator=(const TPageRef &) = delete;
    TPageRef(TPageRef &&Other) noexcept : FStore(Other.FStore), FPage(Other.FPage), FScratch(Other.FScratch) {
        Other.FPage = nullptr;
        Other.FScratch = false;
    }
    TPageRef &operator=(TPageRef &&Other) noexcept;

    // Lets the page held go and fetches another; false as GetPage.
    bool Fetch(int32_t PageNum);
    // The same through GetPassingPage: the page held may be Scratch.
    bool FetchPassing(int32_t PageNum, TPage &Scratch);
    // Lets the page held go and takes a new one off the free chain.
    bool Allocate();
    void Release();
    // The same for a holder that only read the page, so that a copy it took
    // stays trusted; every write keeps to Release.
    void ReleaseUnchanged();
    // Hands the page held over to a reference of the same store.
    void MoveTo(TPageRef &Other);

    bool Held() const { return FPage != nullptr; }
    TPage &operator*() const { return *FPage; }
    TPage *operator->() const { return FPage; }
    TPage *Get() const { return FPage; }
    int32_t Number() const { return FPage != nullptr ? FPage->Number() : 0; }

private:
    // Release's work; Unchanged for a holder that only read the page.
    void Let(bool Unchanged);

    TIndexPageStore *FStore;
    TPage *FPage = nullptr;
    // The page held is the caller's scratch page, not the cache's.
    bool FScratch = false;
};

// The pages of the index at IndexPos of a table, fetched on behalf of
// Cursor (for read-ahead and change detection; nullptr for none).
class TTablePageStore : public TIndexPageStore {
public:
    TTablePageStore(TDataTable &Table, TCacheCursor *Cursor, int32_t IndexPos)
        : FTable(Table), FCursor(Cursor), FIndexPos(IndexPos) {}

    TDataTable &Table() const { return FTable; }
    void SetIndexPos(int32_t Value) { FIndexPos = Value; }

    int32_t IndexPos() const override { return FIndexPos; }
    bool GetPage(int32_t PageNum, TPage *&Page) override;
    bool GetPassingPage(int32_t PageNum, TPage &Scratch, TPage *&Page) override;
    void PutPage(TPage *Page) override;
    void PutUnchangedPage(TPage *Page) override;
    bool AllocatePage(TPage *&Page) override;
    void ReleasePage(TPage &Page) override;
    int32_t GetRootPageNumber() override;
    void SetRootPageNumber(int32_t Value) override;
    int32_t PagesInUse() override;
    int32_t RecordsInUse() override;
    int32_t PageBufferSize() override;
    uint64_t CachedPageStamp(int32_t PageNum) override;
    std::unique_ptr<TPage> CreateScratchPage() override;
    TEngineErrorContext ErrorContext() override;
    void StartUndo() override;
    void CommitUndo() override;
    void RollbackUndo() override;

private:
    TDataTable &FTable;
    TCacheCursor *FCursor;
    int32_t FIndexPos;
    // The bytes of the last page read past the cache.
    std::vector<uint8_t> FPassingBytes;
};

} // namespace engine
