/*
 * Builds a tree of components in which an owner frees what it owns, and lets components outside
 * that relation hear of one another's destruction. Construction with an owner inserts the
 * component and tells its siblings; destruction warns the registered components, frees the owned
 * ones and then leaves the owner. Loading runs down the same tree, and copying between objects is
 * settled by the source, or fails with an error naming both classes.
 */
#include "platform/db/components.h"

#include <algorithm>

#include "platform/db/database_error.h"
#include "platform/rtl/ascii_text.h"

namespace db {

void TPersistent::Assign(const TPersistent &Source) {
    Source.AssignTo(*this);
}

void TPersistent::AssignTo(TPersistent &Dest) const {
    Dest.AssignError(this);
}

void TPersistent::AssignError(const TPersistent *Source) const {
    const std::string name = Source ? Source->ClassName() : "nil";
    throw EDatabaseError("Cannot assign a " + name + " to a " + ClassName());
}

TComponent::TComponent(TComponent *AOwner) {
    if (AOwner)
        AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
    FDestroying = true;
    // Tell those who asked, then free what we own (each removes itself).
    const std::vector<TComponent *> notifies = FFreeNotifies;
    // The walk uses a copy and the member is emptied first, so a handler that calls
    // RemoveFreeNotification on this object does not disturb the loop.
    FFreeNotifies.clear();
    for (TComponent *c : notifies) {
        c->FFreeNotifies.erase(std::remove(c->FFreeNotifies.begin(), c->FFreeNotifies.end(), this),
                               c->FFreeNotifies.end());
        c->Notification(this, TOperation::opRemove);
    }
    // Each deleted component removes itself through RemoveComponent, which is what ends this loop.
    while (!FComponents.empty())
        delete FComponents.back();
    // Siblings hear of the removal here, so one that also registered for free notices gets
    // opRemove twice and must tolerate the second.
    if (FOwner)
        FOwner->RemoveComponent(this);
}

void TComponent::SetName(const std::string &Value) {
    if (Value == FName)
        return;
    if (FOwner && !Value.empty()) {
        TComponent *other = FOwner->FindComponent(Value);
        if (other && other != this)
            DatabaseErrorFmt("A component named %s already exists", {Value});
    }
    FName = Value;
}

TComponent *TComponent::FindComponent(const std::string &Name) const {
    if (Name.empty())
        return nullptr;
    const std::string key = rtl::UpperAscii(Name);
    for (TComponent *c : FComponents)
        if (rtl::UpperAscii(c->FName) == key)
            return c;
    return nullptr;
}

void TComponent::FreeNotification(TComponent *AComponent) {
    if (!AComponent || AComponent == this)
        return;
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end())
        FFreeNotifies.push_back(AComponent);
    // The link is kept on both sides, so whichever of the two goes first can take itself off the
    // other's list.
    if (std::find(AComponent->FFreeNotifies.begin(), AComponent->FFreeNotifies.end(), this) ==
        AComponent->FFreeNotifies.end())
        AComponent->FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent *AComponent) {
    if (!AComponent)
        return;
    FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent), FFreeNotifies.end());
    AComponent->FFreeNotifies.erase(
        std::remove(AComponent->FFreeNotifies.begin(), AComponent->FFreeNotifies.end(), this),
        AComponent->FFreeNotifies.end());
}

void TComponent::BeginLoading() {
    FLoading = true;
    for (TComponent *c : FComponents)
        c->BeginLoading();
}

void TComponent::EndLoading() {
    // Owned components finish first, so an owner's Loaded finds them already loaded. The copy lets
    // Loaded add or remove components.
    for (TComponent *c : std::vector<TComponent *>(FComponents))
        c->EndLoading();
    if (!FLoading)
        return;
    // The flag drops before Loaded runs, because setters such as TCustomConnection::SetConnected
    // only store their value while it is set.
    FLoading = false;
    Loaded();
}

void TComponent::Notification(TComponent *, TOperation) {}

void TComponent::InsertComponent(TComponent *AComponent) {
    FComponents.push_back(AComponent);
    AComponent->FOwner = this;
    for (TComponent *c : std::vector<TComponent *>(FComponents))
        if (c != AComponent)
            c->Notification(AComponent, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent *AComponent) {
    FComponents.erase(std::remove(FComponents.begin(), FComponents.end(), AComponent), FComponents.end());
    AComponent->FOwner = nullptr;
    if (!FDestroying)
        for (TComponent *c : std::vector<TComponent *>(FComponents))
            c->Notification(AComponent, TOperation::opRemove);
}

} // namespace db
