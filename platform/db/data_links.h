// Links between a dataset and what follows it: a data source relays the
// dataset's events to its links (controls, fields of controls, detail
// datasets); a connection opens and closes what it serves.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/dataset.h"

namespace db {

class TDataLink;

class TDataSource : public TComponent {
public:
    using TNotifyEvent = std::function<void(TDataSource &)>;
    using TDataChangeEvent = std::function<void(TDataSource &, TField *)>;

    explicit TDataSource(TComponent *AOwner = nullptr);
    ~TDataSource() override;
    std::string ClassName() const override { return "TDataSource"; }

    TDataSet *DataSet() const { return FDataSet; }
    // Refuses a dataset that follows this source ("Circular datalinks are not allowed").
    void SetDataSet(TDataSet *Value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    bool AutoEdit = true;
    // The dataset's state, or inactive when disabled or without a dataset.
    TDataSetState State() const;
    // Puts the dataset in edit mode when AutoEdit allows and it browses.
    void Edit();
    bool IsLinkedTo(const TDataSet *ADataSet) const;

    TNotifyEvent OnStateChange, OnUpdateData;
    TDataChangeEvent OnDataChange;

protected:
    void Notification(TComponent *AComponent, TOperation Operation) override;

private:
    friend class TDataSet;
    friend class TDataLink;
    void DataEvent(TDataEvent Event, std::intptr_t Info);
    void NotifyLinks(TDataEvent Event, std::intptr_t Info);

    TDataSet *FDataSet = nullptr;
    bool FEnabled = true;
    TDataSetState FState = dsInactive;
    std::vector<TDataLink *> FDataLinks;
};

// One follower of a data source. BufferCount asks the dataset to keep that
// many rows around the active one; ActiveRecord is the active row's place in
// the link's window of them.
class TDataLink {
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink &) = delete;
    TDataLink &operator=(const TDataLink &) = delete;

    TDataSource *DataSource() const { return FDataSource; }
    void SetDataSource(TDataSource *Value);
    TDataSet *DataSet() const;
    bool Active() const { return FActive; }
    bool Editing() const { return FEditing; }
    bool ReadOnly = false;
    int BufferCount() const { return FBufferCount; }
    void SetBufferCount(int Value);
    int ActiveRecord() const;
    void SetActiveRecord(int Value);
    int RecordCount() const;
    bool Edit();
    void UpdateRecord();

protected:
    virtual void ActiveChanged() {}
    virtual void CheckBrowseMode() {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled(int) { DataSetChanged(); }
    virtual void EditingChanged() {}
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void RecordChanged(TField *) {}
    virtual void UpdateData() {}
    virtual void FocusControl(TField *) {}
    // Refuses a source this link's own dataset feeds (detail links).
    virtual bool RefusesSource(const TDataSource *) const { return false; }

private:
    friend class TDataSource;
    void DataEvent(TDataEvent Event, std::intptr_t Info);
    void UpdateState();
    void UpdateRange();

    TDataSource *FDataSource = nullptr;
    bool FActive = false, FEditing = false, FUpdating = false;
    int FBufferCount = 1;
    int FFirstRecord = 0;
};

// Links one field of the source's dataset to an editor.
class TFieldDataLink : public TDataLink {
public:
    const std::string &FieldName() const { return FFieldName; }
    void SetFieldName(const std::string &Value);
    TField *Field() const { return FField; }
    bool CanModify() const;
    bool Modified() const { return FModified; }
    void Modify() { FModified = true; }
    // Forgets an unposted change and shows the field again.
    void Reset();

    std::function<void()> OnDataChange, OnUpdateData, OnActiveChange, OnEditingChange;

protected:
    void ActiveChanged() override;
    void EditingChanged() override;
    void LayoutChanged() override;
    void RecordChanged(TField *Field) override;
    void UpdateData() override;

private:
    void UpdateField();
    std::string FFieldName;
    TField *FField = nullptr;
    bool FModified = false;
};

// The master side of a master-detail link: the master fields by name, with
// notices when the master scrolls or changes and when it goes inactive.
class TMasterDataLink : public TDataLink {
public:
    explicit TMasterDataLink(TDataSet *ADataSet) : FDetail(ADataSet) {}
    TDataSet *Detail() const { return FDetail; }
    const std::string &FieldNames() const { return FFieldNames; }
    void SetFieldNames(const std::string &Value);
    const std::vector<TField *> &Fields() const { return FFields; }

    std::function<void()> OnMasterChange, OnMasterDisable;

protected:
    void ActiveChanged() override;
    void CheckBrowseMode() override;
    void LayoutChanged() override;
    void RecordChanged(TField *Field) override;
    bool RefusesSource(const TDataSource *Source) const override;

private:
    void ResolveFields();
    TDataSet *FDetail;
    std::string FFieldNames;
    std::vector<TField *> FFields;
};

// A link that says which dataset depends on its source.
class TDetailDataLink : public TDataLink {
public:
    virtual TDataSet *DetailDataSet() const { return nullptr; }
};

// A connection that datasets need open: Connected, with hooks for
// descendants and events around them; stored Connected applies at Loaded.
class TCustomConnection : public TComponent {
public:
    using TNotifyEvent = std::function<void(TCustomConnection &)>;
    explicit TCustomConnection(TComponent *AOwner = nullptr) : TComponent(AOwner) {}
    ~TCustomConnection() override;
    std::string ClassName() const override { return "TCustomConnection"; }

    bool Connected() const { return GetConnected(); }
    void SetConnected(bool Value);
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }
    int DataSetCount() const { return static_cast<int>(FDataSets.size()); }
    TDataSet *DataSets(int Index) const { return FDataSets.at(static_cast<std::size_t>(Index)); }
    void RegisterClient(TDataSet *ADataSet);
    void UnRegisterClient(TDataSet *ADataSet);

    TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

protected:
    virtual void DoConnect() {}
    // Closes the attached datasets by default.
    virtual void DoDisconnect();
    virtual bool GetConnected() const { return FConnected; }
    void Loaded() override;
    void Notification(TComponent *AComponent, TOperation Operation) override;
    bool FConnected = false;

private:
    bool FStreamedConnected = false;
    std::vector<TDataSet *> FDataSets;
};

} // namespace db
