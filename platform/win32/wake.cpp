#include "platform/wake.h"

#include "platform/win32/native.h"

namespace orva::platform {

Waker::Waker() : event_(std::make_unique<Event>()) {
  event_->event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (event_->event == nullptr) error_ = "CreateEvent: " + os_reason(GetLastError());
}

Waker::~Waker() {
  if (event_->event != nullptr) CloseHandle(event_->event);
}

void Waker::wake() {
  if (event_->event != nullptr) SetEvent(event_->event);
}

void Waker::drain() {
  if (event_->event != nullptr) ResetEvent(event_->event);
}

}  // namespace orva::platform
