// Prediction is not built yet: the driver's calls do nothing and its messages are dropped.

#include "net/systems/prediction_system.hpp"

namespace net {

PredictionSystem::PredictionSystem() : com::Library(default_name()) {}
PredictionSystem::~PredictionSystem() noexcept(false) = default;
void PredictionSystem::fixed_step() {}
void PredictionSystem::update(float) {}
void PredictionSystem::on_prediction_message(int, wire::Reader&) {}
bool PredictionSystem::is_registered(const com::ContextItem*) const { return false; }

} // namespace net
