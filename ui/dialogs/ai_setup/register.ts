// The AI setup dialog, registered with the dialog queue when the page starts.
import { registerDialog } from '../../job/dialog_queue';
import { AiSetupDialog } from './ai_setup_dialog';

export function registerAiSetupDialog(): void {
  registerDialog('ai-setup', AiSetupDialog);
}
