#pragma once
// The step rule of the projected gradient searches, written once for the synthesis ascent and
// descent and for the dual ascent of the quadratic programs: the step starts at 1, grows by a
// factor of 1.2 after every trial that is accepted and halves after every one that is not. Below
// 1e-12 no trial can move the point any more, and the search ends.
namespace tolvar {

class AdaptiveStep {
 public:
  double size() const { return size_; }

  // After an accepted trial.
  void grow() { size_ *= kGrowth; }

  // After a rejected trial; false once the step has fallen below the floor.
  [[nodiscard]] bool shrink() {
    size_ *= kShrink;
    return size_ >= kFloor;
  }

 private:
  static constexpr double kGrowth = 1.2, kShrink = 0.5, kFloor = 1e-12;
  double size_ = 1.0;
};

}  // namespace tolvar
