/*
 * Supplies one compile-time string of running prose as test input. It has no functions and no
 * mutable state, so several test files can include it and read the same text.
 */
#pragma once
// A few pages of ordinary English prose written for the lemmatiser's tests: daily life, a short
// story, a letter, instructions, a news report and a conversation, so that the common endings
// ("-s", "-es", "-ies", "-ed", "-ing", "-ly", "-er", "-est") occur as they do in running text;
// last, a report of one sentence a line, where pronouns stand before verbs, passives after "be"
// and plurals whose words WordNet also lists as irregular forms of others.

#include <string_view>

namespace vellumora::testing {

// The view points at a string literal, which lives for the whole program, so nobody owns or frees
// it, and "inline" lets many source files share one definition. The raw literal begins right after
// the opening parenthesis, so the text starts with a newline, and its line breaks are part of the
// data: most paragraphs wrap in the middle of a sentence, and a reader of the text must treat a
// newline as white space, not as the end of a sentence. Quotes need no escape, but a closing
// parenthesis directly followed by a double quote would end the literal early.
inline constexpr std::string_view kOrdinaryEnglish = R"(
My grandmother lived in a small house at the edge of the village, and every summer my brother
and I stayed with her for a few weeks. She woke up early every morning, long before the sun
had risen over the hills, and she always started the day by opening all the windows. "Fresh air
is the best medicine," she used to say, and she said it so often that we started saying it with
her. Then she made tea, fed the chickens and walked slowly down the garden path to see what had
happened in the night. Sometimes a fox had visited; sometimes the rain had flattened her
flowers. She never complained. She simply tied the flowers up again, gently, and carried on.

We loved those mornings. My brother, who was two years older than me, usually got up first and
ran outside in his pyjamas. I preferred to stay in bed a little longer, listening to the birds
and the quiet noises of the house: the kettle boiling, the radio playing softly in the kitchen,
the clock ticking on the wall. When I finally came downstairs, my grandmother was already
sitting at the table with her newspaper, reading the news and shaking her head. "The world is
getting busier and noisier every year," she said. "People are always hurrying. Nobody has time
to sit and think any more."

In the afternoons we helped her in the garden. She grew potatoes, carrots, beans and onions,
and she kept a row of apple trees along the wall. We picked the apples when they were ripe and
stored them in boxes in the cellar, wrapped in old newspapers. The cellar was dark and cool and
smelled of earth. My brother liked to frighten me by turning off the light and making strange
noises, but I knew it was only him, and I laughed at him instead of screaming. That annoyed him
more than anything else.

In the evenings my grandmother told us stories. She had grown up during the war, when food was
scarce and families had very little money. Her father had worked in a factory and her mother
had cleaned other people's houses. They had moved several times, from one rented room to
another, until they finally found a flat near the river. She described the flat so carefully
that I could almost see it: the narrow stairs, the tiny kitchen, the window that looked out over
the water and the boats. She told us about the winters, which were colder than they are now,
and about the summers, when the children swam in the river and dried themselves in the sun.

One evening she told us about the night her brother was born. There had been a terrible storm.
The wind had blown the tiles off the roof and the rain had poured into the bedroom. Her father
had run through the streets to fetch the doctor, but the doctor was busy with another patient,
so a neighbour came instead. The neighbour was a quiet woman who had raised six children of her
own, and she stayed all night. In the morning the storm had passed, the sky was clear, and there
was a new baby in the house. "He was the smallest baby I had ever seen," my grandmother said,
"and the loudest." We laughed, because her brother, our great-uncle, was now a very tall man
with a deep voice who spoke more quietly than anyone we knew.

When I think about those summers now, I realise how lucky we were. We had no computers and no
phones, and we did not miss them. We played in the fields, climbed trees, built dams in the
stream and watched the clouds. We read books, drew pictures and wrote letters to our parents.
We argued, of course, like all brothers and sisters, but we always made friends again before
supper. The days seemed endless, and yet they passed quickly, and every year the last day came
too soon.

The following letter was written by a student to the manager of a local library.

Dear Mrs Carter,

I am writing to thank you and your colleagues for the help you gave me while I was preparing
my final project. As you may remember, I visited the library several times last month, and each
time the staff were friendly, patient and extremely helpful. I had chosen a difficult subject,
the history of the railways in our region, and I was worried that I would not find enough
information. Your assistant showed me how to search the old catalogues, and she found maps,
photographs and timetables that I had not known existed. Without her I would certainly have
given up.

I was also very grateful for the quiet room on the second floor. At home it is often difficult
to concentrate, because my younger sisters are noisy and our flat is small. In the library I
was able to work for hours without being disturbed. I noticed, however, that the heating in
that room was not working on two of the days I was there, and several people were wearing their
coats. I hope this has been repaired by now.

My project was marked last week, and I am pleased to tell you that I received one of the highest
grades in my class. My teacher said that the sources I had used were unusual and interesting,
and that the maps added a great deal to my argument. I owe much of this success to you.

I would like to ask whether the library offers any opportunities for volunteers. I am hoping to
study history at university, and I would be happy to help with sorting documents, answering
questions from visitors or reading to children on Saturday mornings. I have some experience of
working with young children, since I often look after my sisters.

Thank you again for your kindness. I look forward to hearing from you.

Yours sincerely,
Daniel Hughes

How to plant a small tree

Choosing the right place is the most important step. Most trees need plenty of light, so look for
a spot that gets the sun for at least half of the day. Avoid places that are very windy or where
water collects after heavy rain. Remember that the tree will grow: a tree that looks tiny today
may be taller than your house in twenty years, and its roots will spread widely under the ground.
Do not plant it too close to walls, pipes or other buildings.

The best time to plant is in autumn or early spring, when the ground is soft but not frozen.
Start by digging a hole that is about twice as wide as the roots and a little deeper than they
are. Loosen the soil at the bottom of the hole with a fork. If the soil is heavy, mix in some
compost or well-rotted leaves. Soak the roots in a bucket of water for an hour before planting;
dry roots die quickly.

Place the tree in the hole and check that it is standing straight. The point where the roots
meet the trunk should be level with the surface of the ground. Fill the hole gradually, pressing
the soil down firmly with your hands or feet so that no air pockets remain. Water the tree
thoroughly. If the tree is tall or the place is exposed, tie it loosely to a wooden stake so that
the wind does not rock it.

For the first year, water the tree regularly during dry weather, especially in summer. Keep the
ground around it free of grass and weeds, which compete for water. A layer of bark or leaves
spread around the base helps the soil to stay damp. Check the ties every few months and loosen
them as the trunk grows thicker. With a little care, your tree will be growing happily for many
years, giving shade to people and shelter to birds and insects.

Town council agrees plan for new bridge

The town council has approved plans for a new footbridge across the river, after months of
discussions and a public meeting that was attended by more than three hundred people. The
bridge, which will cost around two million pounds, is expected to open next summer.

Supporters of the plan say that the bridge will make it easier and safer for children to walk to
school and for workers to reach the offices and shops on the other side of the river. At present
the nearest crossing is more than a mile away, and many people drive instead of walking.
"Thousands of families will benefit," said the head of the council. "We are reducing traffic,
we are cutting pollution and we are connecting two parts of our town that have been divided for
far too long."

Not everyone is happy, however. Some residents who live near the proposed site worry that the
bridge will bring more noise and that their gardens will be overlooked. Others have asked why the
money is not being spent on repairing the roads, which are badly damaged after the winter. A group
of local businesses has also complained that the building work will block deliveries.

The council has promised that the work will be carefully planned. The builders will only be
allowed to work during the day, and the main road will stay open throughout. Trees that are
removed will be replaced, and the banks of the river will be cleaned and planted with flowers.

Engineers studied several designs before choosing a simple steel structure that will be painted
green. The bridge will be lit at night, and there will be benches at both ends where people can
sit and watch the river. The designers say that they tried to keep it as light as possible, so
that it would not spoil the view of the old mill, one of the oldest buildings in the area.

Work is due to start in the spring. Until then, the council is asking residents to send their
comments and ideas, which will be published on its website.

A conversation at the station

"Excuse me, is this the right platform for the train to the coast?"

"Yes, it is, but I'm afraid it's running late. They announced it a few minutes ago. There's been
a problem with the signals further up the line."

"Oh no. Do you know how late it is?"

"About twenty minutes, they said. But it's often later than they say. I've been waiting here for
half an hour already."

"That's annoying. I'm meeting my sister and I told her I'd be there by ten. I'd better call her."

"Are you going for the day?"

"For the weekend, actually. She's just moved into a new flat near the beach and I'm helping her
paint the walls. She's bought all the paint and the brushes, and she's expecting me to do most
of the work, I think."

"That sounds like my brother. Whenever he needs help, he calls me. But he's always cooked me a
good dinner afterwards, so I don't mind."

"My sister can't cook at all. Last time I visited, she burned the rice and we ended up eating
sandwiches. Still, it was a lovely evening. We sat on the balcony and watched the boats coming
back into the harbour."

"It's a beautiful place. I went there every summer when I was a child. We stayed in a caravan
and my father taught me to fish. I wasn't very good at it. I think I caught one fish in five
years, and it was the smallest fish you've ever seen."

"At least you caught something. Oh, look, the board has changed. It says the train is arriving
in five minutes."

"That's better than I expected. Let's hope it isn't too crowded. On Fridays it's usually full of
students going home."

"I've got a reserved seat, luckily. I booked it online last night."

"Very wise. I never remember to book. I'll probably be standing all the way."

"Well, it was nice talking to you. Enjoy your day."

"Thanks, and good luck with the painting."

Living with less

A few years ago I decided that I owned too many things. My cupboards were full of clothes I never
wore, my shelves were covered with books I would never read again, and my kitchen drawers were
crowded with gadgets I had used once and forgotten. Every time I moved house, I packed and
unpacked the same boxes, and every time I promised myself that I would sort them out. I never did.

Then a friend of mine lost almost everything in a flood. The water rose during the night and
filled the ground floor of her house. She escaped with her children, her dog and a bag of
documents, and when she returned the next day, most of her belongings were ruined. I expected her
to be miserable, but she surprised me. "It's strange," she told me, "but I hardly miss any of it.
The things that matter are the photographs, and luckily most of them were stored on my computer.
Everything else can be replaced, or it didn't really matter in the first place."

Her words stayed with me. That weekend I began clearing my flat. I started with the easiest
things: clothes that no longer fitted, shoes that hurt my feet, broken toys my children had
outgrown. I gave some of them to charity shops and sold others online. Then I moved on to the
harder decisions: books I loved but had not opened for years, presents from relatives, letters
from old friends. I kept the letters, but I photographed the presents before giving them away,
and I took the books to the school library, where the teachers were delighted to have them.

It took months, and it was not always easy. Some days I felt that I was giving away parts of my
life. But slowly the flat became lighter and calmer. I spent less time cleaning and tidying,
and more time doing things I enjoyed: walking, cooking, meeting friends. I noticed that I was
buying fewer things, too, because each time I wanted something I asked myself where I would put
it and whether I really needed it. Usually the answer was no.

I do not want to pretend that owning less has solved all my problems. I still worry about money,
I still argue with my children about their homework, and I still lose my keys. But I feel freer
than I did before, and I am grateful to my friend, who taught me, without meaning to, that a
home is made by the people in it and not by the objects that fill it.

A day at the hospital

Nurses at the city hospital work long shifts, often starting before dawn and finishing late in
the evening. On a typical day, a nurse on the children's ward checks the patients, gives them
their medicines, changes their bandages and talks to their worried parents. She writes notes,
answers the phone, orders supplies and helps the doctors during their rounds. When a child is
frightened, she sits beside the bed and explains what is going to happen, speaking calmly and
using simple words.

"The hardest moments are when a child is really ill and there is nothing more we can do," one
nurse explained. "But there are wonderful moments, too. Last week a little boy who had been with
us for two months finally went home. He had been dying, we thought, when he arrived, and now he
is running around his garden. His mother hugged every one of us, and some of us cried."

Many nurses say that the job has become more difficult in recent years. There are more patients,
the paperwork has increased, and there are not enough staff. Hospitals are struggling to fill
empty positions, and young people are choosing other careers. The government has promised to
train more nurses and to improve their pay, but many in the profession doubt that the changes
will come quickly enough.

Despite the difficulties, most of the nurses we spoke to said that they would not want to do any
other job. "You see people at their weakest," said one, "and you help them to become stronger.
There is nothing more satisfying than that."

Notes from a cycling holiday

Day one. We left the city early and cycled along the canal, passing narrow boats, fishermen and
families walking their dogs. The path was flat and the weather was kind, and by lunchtime we had
covered forty miles. We stopped at a pub beside a lock and ate sandwiches in the garden while the
boats went slowly up and down. In the afternoon the path became muddier and we had to push our
bikes for a while. We reached the campsite tired but cheerful, put up the tent and fell asleep
almost immediately.

Day two. It rained all morning. We waited in the tent, playing cards and drinking coffee, hoping
the sky would clear. It didn't, so at noon we packed everything and set off anyway. The hills
were steeper than we had imagined, and I walked up most of them. My friend, who is fitter than I
am, cycled to the top of every one and waited for me, smiling. By the evening the rain had
stopped and the views across the valley were the prettiest we had seen. We stayed in a farmhouse
where the owner cooked us the biggest breakfast I have ever eaten.

Day three. The easiest day so far. A long, gentle slope took us down towards the sea, and we hardly
needed to pedal. We arrived at the coast in the early afternoon, swam in the cold water, and then
lay on the sand, feeling very pleased with ourselves. In the evening we found a small restaurant
that served the freshest fish I have tasted. We talked about the journey, the hills, the rain and
the people we had met, and we agreed that we would do it again next year, perhaps going further.

A wedding in the old town

My cousin's wedding was held in the oldest building in the town, a stone hall with a painted
ceiling. The building had been a school and then a bank, and the council had spent years
restoring it. Before the meeting with the priest, my aunt showed us a painting of the square as
it looked two hundred years ago: the houses were smaller then, the market was larger, and the
church was the greatest in the region. At the beginning of the evening we were all a little
nervous, and by the end of the speeches we were tired but happy. Outside, workers were building
a stage for the dancing, and an interesting old man told us that he had been living in the
square since he was a boy. "Life was slower then," he said, "but nobody was bored." When the
music started, he danced faster than any of us, and the party had the happiest ending anyone
could wish for.

A meeting about the river

"Is this working?" the mayor asked, tapping the microphone in the crowded hall.
Those living near the river had come to hear about the floods.
Each used a different way to protect their homes last winter, and this surprised everyone.
The warning system was developed by engineers from the university.
Its being taught in the local schools is a good sign, the mayor said.
The old system was damaged in a storm, and the council gave a warning too late.
"I am bored of sandbags," one farmer said, and a few people laughed.
Behind the hall, volunteers are building a new wall along the bank, next to the building site.
A doctor said that after the last flood the syringes in the clinic were stored in a wet cupboard.
A nurse had to dry the soles of her boots by the fire every evening.
A student explained that fear changes how messages cross the synapses of the brain.
)";

}  // namespace vellumora::testing
