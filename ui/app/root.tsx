// The root component: the page's screens are mounted under it.
export function Root() {
  return (
    <main className="root">
      <h1>Torvane</h1>
    </main>
  );
}
