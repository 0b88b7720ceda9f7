#pragma once
// ILevelListener: what ends a level from outside the level manager. The level manager is its only
// implementer; the level end zones call LevelManager directly instead (TriggerFail restarts a level).
namespace rv::Managers {

class ILevelListener {
  public:
    virtual ~ILevelListener() = default;
    virtual void TriggerSuccess() = 0;
    virtual void TriggerFail() = 0;
};

}  // namespace rv::Managers
