#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

// A shared, thread-safe Boolean. Owners clear their lifetime flag when they
// are destroyed, so closures that outlive a call never call back into them.
class IRunFlag
{
public:
  virtual ~IRunFlag() = default;
  virtual bool IsRunning() const = 0;
  virtual void SetRunning(bool AValue) = 0;
};
using IRunFlagPtr = std::shared_ptr<IRunFlag>;

class TRunFlag final : public IRunFlag
{
public:
  explicit TRunFlag(bool AValue = false) : FValue(AValue ? 1 : 0) {}
  static IRunFlagPtr Create(bool AValue = false) { return std::make_shared<TRunFlag>(AValue); }

  bool IsRunning() const override { return FValue.load(std::memory_order_acquire) != 0; }
  void SetRunning(bool AValue) override { FValue.exchange(AValue ? 1 : 0, std::memory_order_acq_rel); }

private:
  std::atomic<std::int32_t> FValue;
};
