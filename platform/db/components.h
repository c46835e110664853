// Components: objects with an owner that frees them, a name, and notices of
// one another's destruction. Owners set properties in code between
// BeginLoading and EndLoading; EndLoading calls Loaded, where a component
// applies what it must not apply half-set (an active dataset, a connection).
#pragma once

#include <string>
#include <vector>

namespace db {

// Copying of one object's state into another. Assign asks the source to
// AssignTo the destination; a pair that knows no copy raises
// "Cannot assign a <source> to a <destination>".
class TPersistent {
public:
    virtual ~TPersistent() = default;
    virtual void Assign(const TPersistent &Source);
    virtual std::string ClassName() const { return "TPersistent"; }

protected:
    virtual void AssignTo(TPersistent &Dest) const;
    [[noreturn]] void AssignError(const TPersistent *Source) const;
};

enum class TOperation { opInsert, opRemove };

class TComponent : public TPersistent {
public:
    // An owner, when given, frees the component with itself.
    explicit TComponent(TComponent *AOwner = nullptr);
    ~TComponent() override;
    TComponent(const TComponent &) = delete;
    TComponent &operator=(const TComponent &) = delete;

    std::string ClassName() const override { return "TComponent"; }
    const std::string &GetName() const { return FName; }
    void SetName(const std::string &Value);
    TComponent *GetOwner() const { return FOwner; }
    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent *Components(int Index) const { return FComponents.at(static_cast<std::size_t>(Index)); }
    TComponent *FindComponent(const std::string &Name) const;

    // Asks AComponent to call Notification(this, opRemove) when it goes.
    void FreeNotification(TComponent *AComponent);
    void RemoveFreeNotification(TComponent *AComponent);

    bool IsLoading() const { return FLoading; }
    bool IsDestroying() const { return FDestroying; }
    void BeginLoading();
    void EndLoading();

protected:
    virtual void Notification(TComponent *AComponent, TOperation Operation);
    virtual void Loaded() {}
    // Marks the start of destruction; descendants call it first in their
    // destructors so that notices see the flag.
    void Destroying() { FDestroying = true; }

private:
    void InsertComponent(TComponent *AComponent);
    void RemoveComponent(TComponent *AComponent);

    TComponent *FOwner = nullptr;
    std::string FName;
    std::vector<TComponent *> FComponents;
    std::vector<TComponent *> FFreeNotifies;
    bool FLoading = false;
    bool FDestroying = false;
};

// A container of non-visual components (datasets, sources, connections).
class TDataModule : public TComponent {
public:
    using TComponent::TComponent;
    std::string ClassName() const override { return "TDataModule"; }
};

} // namespace db
