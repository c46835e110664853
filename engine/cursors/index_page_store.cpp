/*
 * Hands index pages to the tree code and makes sure that each one fetched is given back. TPageRef
 * owns at most one page at a time and returns it through its store, while TTablePageStore passes
 * the requests on to the table and its index file for one cursor and one index position. A page
 * read past the cache is the exception: it lives in the caller's scratch page, and the reference
 * only forgets it.
 */
#include "engine/cursors/index_page_store.h"

#include <algorithm>

#include "engine/sessions/data_table.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/tables/index_file.h"

namespace engine {

void TIndexPageStore::Raise(uint16_t Code, const std::string &IndexName) {
    TEngineErrorContext context = ErrorContext();
    context.IndexName = IndexName;
    RaiseEngineError(Code, context);
}

// A store without a way past the cache ignores the scratch page, so the reference puts the page
// back like any other.
bool TIndexPageStore::GetPassingPage(int32_t PageNum, TPage &, TPage *&Page) {
    return GetPage(PageNum, Page);
}

// TPageRef ------------------------------------------------------------------------

TPageRef &TPageRef::operator=(TPageRef &&Other) noexcept {
    // Without this test a self-move would put the page back and then lose it.
    if (this != &Other) {
        Release();
        FStore = Other.FStore;
        FPage = Other.FPage;
        FScratch = Other.FScratch;
        Other.FPage = nullptr;
        Other.FScratch = false;
    }
    return *this;
}

// The old page goes before the new one is asked for, so a false result leaves the reference empty.
bool TPageRef::Fetch(int32_t PageNum) {
    Release();
    TPage *page = nullptr;
    if (!FStore->GetPage(PageNum, page))
        return false;
    FPage = page;
    return true;
}

bool TPageRef::FetchPassing(int32_t PageNum, TPage &Scratch) {
    Release();
    TPage *page = nullptr;
    if (!FStore->GetPassingPage(PageNum, Scratch, page))
        return false;
    FPage = page;
    // The store decides where the page came from; comparing addresses tells whether there is
    // anything to put back later.
    FScratch = page == &Scratch;
    return true;
}

bool TPageRef::Allocate() {
    Release();
    TPage *page = nullptr;
    if (!FStore->AllocatePage(page))
        return false;
    FPage = page;
    return true;
}

void TPageRef::Release() {
    Let(false);
}

void TPageRef::ReleaseUnchanged() {
    Let(true);
}

void TPageRef::Let(bool Unchanged) {
    if (FPage == nullptr)
        return;
    // The reference is emptied before the store is called, so a second Release finds nothing and
    // the page is not put back twice.
    TPage *page = FPage;
    FPage = nullptr;
    if (FScratch) {
        FScratch = false;
        return;
    }
    if (Unchanged)
        FStore->PutUnchangedPage(page);
    else
        FStore->PutPage(page);
}

// FStore is not carried over, so both references must use the same store, or the page would go
// back to the wrong one.
void TPageRef::MoveTo(TPageRef &Other) {
    Other.Release();
    Other.FPage = FPage;
    Other.FScratch = FScratch;
    FPage = nullptr;
    FScratch = false;
}

// TTablePageStore ------------------------------------------------------------------

uint64_t TTablePageStore::CachedPageStamp(int32_t PageNum) {
    return FTable.IndexFile().CachedBlockStamp(PageNum);
}

bool TTablePageStore::GetPage(int32_t PageNum, TPage *&Page) {
    return FTable.GetPage(FCursor, FIndexPos, PageNum, Page);
}

bool TTablePageStore::GetPassingPage(int32_t PageNum, TPage &Scratch, TPage *&Page) {
    TIndexFile &file = FTable.IndexFile();
    FPassingBytes.resize(static_cast<size_t>(std::max(file.IOBlockSize(), 0)));
    // A cached page has to come from GetPage, which raises its use count to match the later
    // PutPage. Only prRead leaves bytes to turn into the scratch page.
    switch (file.ReadPastCache(FCursor, PageNum, FPassingBytes.data())) {
    case TBufferedFile::prChanged:
        return false;
    case TBufferedFile::prCached:
        return GetPage(PageNum, Page);
    case TBufferedFile::prRead:
        break;
    }
    Scratch.Read(FPassingBytes.data());
    Scratch.SetNumber(PageNum);
    Page = &Scratch;
    return true;
}

void TTablePageStore::PutPage(TPage *Page) {
    FTable.PutPage(Page);
}

void TTablePageStore::PutUnchangedPage(TPage *Page) {
    FTable.IndexFile().PutUnchangedBuffer(Page);
}

bool TTablePageStore::AllocatePage(TPage *&Page) {
    return FTable.IndexFile().AllocatePage(FCursor, FIndexPos, Page);
}

void TTablePageStore::ReleasePage(TPage &Page) {
    FTable.IndexFile().ReleasePage(Page);
}

int32_t TTablePageStore::GetRootPageNumber() {
    return FTable.GetRootPageNumber(FIndexPos);
}

void TTablePageStore::SetRootPageNumber(int32_t Value) {
    FTable.SetRootPageNumber(FIndexPos, Value);
}

int32_t TTablePageStore::PagesInUse() {
    return FTable.PhysicalPagesUsed();
}

int32_t TTablePageStore::RecordsInUse() {
    return FTable.PhysicalRecordsUsed();
}

int32_t TTablePageStore::PageBufferSize() {
    return FTable.IndexPageBufferSize();
}

std::unique_ptr<TPage> TTablePageStore::CreateScratchPage() {
    return FTable.CreatePage(FIndexPos);
}

TEngineErrorContext TTablePageStore::ErrorContext() {
    return {.DatabaseName = FTable.ProperDataDirectoryName(), .TableName = FTable.ProperTableName()};
}

void TTablePageStore::StartUndo() {
    FTable.StartUndo();
}

void TTablePageStore::CommitUndo() {
    FTable.CommitUndo();
}

void TTablePageStore::RollbackUndo() {
    FTable.RollbackUndo();
}

} // namespace engine
