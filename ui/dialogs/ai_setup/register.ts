// The AI setup dialog, registered with the dialog queue when the page starts.
import { registerDialog } from '../../job/dialog_queue';
import { lazyPart } from '../../app/lazy_part';

export function registerAiSetupDialog(): void {
  registerDialog(
    'ai-setup',
    lazyPart(() => import('./ai_setup_dialog').then((m) => m.AiSetupDialog)),
  );
}
