// The start screen's way into the account screen: it names the company this
// computer works in, else who is signed in, else offers to sign in.
import { Building2, User } from 'lucide-react';
import { Button } from '../../controls/buttons';
import { screens } from '../../app/screens';
import { useAccount, useCurrentMembership } from './account_view';

/** The button's text: the current company's name, else the user's name or email, else "Sign In". */
export function accountButtonLabel(
  companyName: string | null,
  user: { name: string | null; email: string | null } | null,
): string {
  return companyName || user?.name || user?.email || 'Sign In';
}

export function AccountButton() {
  const company = useCurrentMembership()?.companyName ?? null;
  const user = useAccount((s) => s.user);
  const available = useAccount((s) => s.available);
  if (!available) return null;
  return (
    <Button variant="ghost" size="sm" icon={company ? Building2 : User} onClick={() => screens.openAccountScreen()}>
      {accountButtonLabel(company, user)}
    </Button>
  );
}
