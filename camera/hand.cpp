/*
 * Swaps the joystick for the tap prompt and sets the flag without which MainCamera::OnFrame
 * ignores every pointer press.
 */
#include "camera/hand.h"

#include "camera/main_camera.h"
#include "engine/scene/registration.h"
#include "flow/ui_manager.h"

void Hand::Describe(TypeBuilder<Hand>& t) { t.Method("OnTapToAttack", &Hand::OnTapToAttack); }
SKYLATCH_REGISTER(Hand)

void Hand::OnTapToAttack() {
    Ref<UIManager> ui = UIManager::Instance(GetEngine());
    ui->joystick->SetActive(false);
    ui->tapToPlay->SetActive(true);
    MainCamera::Instance(GetEngine())->isAttackEnemyTime = true;
}
