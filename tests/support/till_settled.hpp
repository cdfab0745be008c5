#pragma once
// When the till is done with the sales it was given, so that what the shop, the
// fiscal module and the page hold can be counted exactly: a count read as soon
// as it reached a number says nothing of what was still on its way.

#include <cstddef>
#include <functional>

#include <nlohmann/json.hpp>

namespace pelvarok::testing {

class FakeFiscalModule;
class ProgramDriver;

// Waits until the page keeps no purchase to complete (among its open attempts or the purchases it
// owes) and owes no registration, every receipt of the core's fiscal queue is registered, and the
// module holds as many registrations as the queue holds receipts and `sales` (the shop's booked
// sales) answers. False, with what was last seen in *why, when that has not come by the bound,
// which only names a till that never settles.
bool wait_till_settled(ProgramDriver& driver, const FakeFiscalModule& module, const std::function<std::size_t()>& sales,
                       nlohmann::json* why);

}  // namespace pelvarok::testing
