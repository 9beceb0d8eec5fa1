// A native calculation shown live: the command is asked again whenever its
// arguments change, and only the answer to the latest request is taken; an
// answer that comes after a newer change, or after the component is gone,
// is dropped. A failure clears the answer and keeps the command's message.
// While there is nothing to ask (the arguments are null), neither answer nor
// error is shown.
import { useEffect, useRef, useState } from 'react';
import { errorMessage } from './bridge';

export interface LiveAnswer<T> {
  answer: T | null;
  error: string | null;
}

const nothing = { answer: null, error: null };

export function useLiveCommand<A, T>(args: A | null, call: (args: A) => Promise<T>): LiveAnswer<T> {
  // Arguments are compared by their text, so a caller may build them afresh on every draw.
  const key = args === null ? null : JSON.stringify(args);
  const callRef = useRef(call);
  useEffect(() => {
    callRef.current = call;
  });
  const [shown, setShown] = useState<LiveAnswer<T>>(nothing);
  useEffect(() => {
    if (key === null) return;
    // Set once a newer change asks again or the component goes away.
    let late = false;
    const take = (next: LiveAnswer<T>) => {
      if (!late) setShown(next);
    };
    callRef.current(JSON.parse(key) as A).then(
      (answer) => take({ answer, error: null }),
      (e: unknown) => take({ answer: null, error: errorMessage(e) }),
    );
    return () => {
      late = true;
    };
  }, [key]);
  return key === null ? nothing : shown;
}
