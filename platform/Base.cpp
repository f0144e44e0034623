// SPDX-License-Identifier: GPL-3.0-or-later
// Ownership bookkeeping of TComponent.
#include "platform/Base.h"

#include <algorithm>

namespace bp {

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {
    if (FOwner) FOwner->Insert(this);
}

TComponent::~TComponent() {
    // Free owned components newest first; each one removes itself from the list.
    while (!FComponents.empty()) delete FComponents.back();
    if (FOwner) FOwner->Remove(this);
}

void TComponent::Insert(TComponent* AComponent) { FComponents.push_back(AComponent); }

void TComponent::Remove(TComponent* AComponent) {
    auto It = std::find(FComponents.begin(), FComponents.end(), AComponent);
    if (It != FComponents.end()) FComponents.erase(It);
}

} // namespace bp
